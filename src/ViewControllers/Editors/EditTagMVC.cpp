#include "ViewControllers/Editors/EditTagMVC.h"

#include "Controls/MSDCustomButton.h"
#include "ViewControllers/Editors/EditorColorWell.h"
#include "ViewControllers/Editors/EditorForm.h"
#include "ViewControllers/Editors/NavigatorAccess.h"

#include <QLabel>
#include <QLineEdit>

namespace velmora {

EditTagMVC::EditTagMVC(DbQueue &queue, const std::optional<QString> &tagUid,
    const std::optional<QString> &parentUid, NavigatorAccess *navigator, EditorServices services,
    QWidget *parent)
    : SDViewControllerWithPopover(parent)
    , m_logic(queue, tagUid, parentUid, std::move(services))
    , m_navigator(navigator)
    , m_parentUid(parentUid)
{
    const int m = EditorForm::margin;
    const int w = EditorForm::popoverWidth;
    resize(w, EditorForm::popoverHeight);
    EditorForm::whiteBackground(this);
    EditorForm::caption(QStringLiteral("STR_NAME"), this)->setGeometry(m, m, w - 2 * m, 16);
    m_name = EditorForm::field(QStringLiteral("STR_NAME"), this);
    m_name->setGeometry(m, m + 18, w - 2 * m, 26);
    EditorForm::caption(QStringLiteral("STR_BACKGROUND_COLOR"), this)->setGeometry(m, m + 56, 150, 24);
    m_color = new EditorColorWell(this);
    m_color->setGeometry(w - m - 44, m + 56, 44, 24);
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    m_ok = EditorForm::button(QStringLiteral("STR_OK"), true, this);
    const int bw = (w - 3 * m) / 2;
    cancel->setGeometry(m, EditorForm::popoverHeight - m - EditorForm::buttonHeight, bw, EditorForm::buttonHeight);
    m_ok->setGeometry(2 * m + bw, EditorForm::popoverHeight - m - EditorForm::buttonHeight, bw,
        EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(m_ok, &QAbstractButton::clicked, this, [this] { ok(); });
    connect(m_name, &QLineEdit::returnPressed, this, [this] { ok(); });

    if (m_logic.hasTag()) {
        m_name->setText(m_logic.tag().name());
        m_color->setColor(m_logic.wellColor());
    }
    m_name->setReadOnly(!m_logic.canEdit());
    m_color->setEnabled(m_logic.canEdit());
    if (m_logic.isNewEntity())
        setFirstResponderOnAppear(m_name);
}

void EditTagMVC::ok()
{
    const EditTagLogic::SaveResult result = m_logic.save(m_name->text(), m_color->color());
    if (result == EditTagLogic::SaveResult::EmptyName)
        return;
    if (result == EditTagLogic::SaveResult::Inserted && m_parentUid && m_navigator)
        if (const std::optional<int> row = m_navigator->selectedRowMenu())
            m_navigator->expandRow(*row);
    cancel();
}

} // namespace velmora
