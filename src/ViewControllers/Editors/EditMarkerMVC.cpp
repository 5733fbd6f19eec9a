#include "ViewControllers/Editors/EditMarkerMVC.h"

#include "Controls/MSDCustomButton.h"
#include "Core/Localization/SDLocalization.h"
#include "ViewControllers/Editors/EditorColorWell.h"
#include "ViewControllers/Editors/EditorForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace velmora {

EditMarkerMVC::EditMarkerMVC(
    DbQueue &queue, const std::optional<QString> &markerUid, EditorServices services, QWidget *parent)
    : SDViewControllerWithPopover(parent)
    , m_logic(queue, markerUid, std::move(services))
{
    const int m = EditorForm::margin;
    const int w = EditorForm::popoverWidth;
    resize(w, EditorForm::popoverHeight);
    EditorForm::whiteBackground(this);
    EditorForm::caption(QStringLiteral("STR_NAME"), this)->setGeometry(m, m, w - 2 * m, 16);
    m_name = EditorForm::field(QStringLiteral("STR_NAME"), this);
    m_name->setGeometry(m, m + 18, w - 2 * m, 26);
    m_upper = new QCheckBox(SDLocalization::localizedStringForKey(QStringLiteral("STR_ALL_UPPERCASE")), this);
    m_upper->setGeometry(m, m + 52, w - 2 * m, 22);
    EditorForm::caption(QStringLiteral("STR_LETTERS_COLOR"), this)->setGeometry(m, m + 82, 160, 24);
    m_letters = new EditorColorWell(this);
    m_letters->setGeometry(w - m - 44, m + 82, 44, 24);
    EditorForm::caption(QStringLiteral("STR_BACKGROUND_COLOR"), this)->setGeometry(m, m + 114, 160, 24);
    m_background = new EditorColorWell(this);
    m_background->setGeometry(w - m - 44, m + 114, 44, 24);
    m_preview = new QLabel(this);
    auto *preview = static_cast<QLabel *>(m_preview);
    preview->setTextFormat(Qt::PlainText);
    preview->setAlignment(Qt::AlignCenter);
    preview->setGeometry(m, m + 152, w - 2 * m, 28);
    auto *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, this);
    auto *ok = EditorForm::button(QStringLiteral("STR_OK"), true, this);
    const int bw = (w - 3 * m) / 2;
    const int y = EditorForm::popoverHeight - m - EditorForm::buttonHeight;
    cancel->setGeometry(m, y, bw, EditorForm::buttonHeight);
    ok->setGeometry(2 * m + bw, y, bw, EditorForm::buttonHeight);
    connect(cancel, &QAbstractButton::clicked, this, [this] { this->cancel(); });
    connect(ok, &QAbstractButton::clicked, this, [this] { this->ok(); });

    if (m_logic.hasMarker()) {
        const Marker &marker = m_logic.marker();
        m_name->setText(marker.name());
        m_upper->setChecked(marker.isUppercase());
        m_letters->setColor(marker.foregroundColor(1.0));
        m_background->setColor(marker.backgroundColor());
    }
    const bool editable = m_logic.canEdit();
    m_name->setReadOnly(!editable);
    if (m_logic.isNewEntity())
        setFirstResponderOnAppear(m_name);
    for (QWidget *control : { static_cast<QWidget *>(m_upper), static_cast<QWidget *>(m_letters),
             static_cast<QWidget *>(m_background) })
        control->setEnabled(editable);
    connect(m_name, &QLineEdit::textChanged, this, [this] { updatePreview(); });
    connect(m_upper, &QCheckBox::toggled, this, [this] { updatePreview(); });
    connect(m_letters, &EditorColorWell::colorChanged, this, [this] { updatePreview(); });
    connect(m_background, &EditorColorWell::colorChanged, this, [this] { updatePreview(); });
    updatePreview();
}

void EditMarkerMVC::updatePreview()
{
    auto *preview = static_cast<QLabel *>(m_preview);
    const QString name = m_name->text();
    preview->setText(m_upper->isChecked() ? name.toUpper() : name);
    preview->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; }")
                               .arg(m_background->color().name(), m_letters->color().name()));
}

void EditMarkerMVC::ok()
{
    const EditMarkerLogic::SaveResult result = m_logic.save(
        m_name->text(), m_background->color(), m_letters->color(), m_upper->isChecked());
    if (result == EditMarkerLogic::SaveResult::EmptyName)
        return;
    cancel();
}

} // namespace velmora
