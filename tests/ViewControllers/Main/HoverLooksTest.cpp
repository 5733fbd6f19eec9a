#include "Controls/MSDCustomButton.h"
#include "Controls/MSDMenuContainer.h"
#include "Controls/MSDPopover.h"
#include "Controls/SDMenuRowView.h"
#include "Controls/menuItem.h"
#include "Core/Files/DataFolder.h"
#include "Core/Localization/SDLoc.h"
#include "Core/Localization/SDLocalization.h"
#include "Core/Settings/SDUserDefaults.h"
#include "Core/Utils/Clock.h"
#include "ViewControllers/Editors/EditorForm.h"
#include "ViewControllers/Main/MainMWC.h"
#include "support/ScreenshotHarness.h"

#include <QAction>
#include <QHash>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

// The least contrast a label may have against what is behind it, in any state. The program's
// own resting looks sit above it (white labels on the window colour about 1.8:1, the popup
// menu's orange hover title about 1.55:1); a label on a panel of nearly its own colour, which
// a user cannot read, sits near 1.
constexpr double kReadable = 1.5;

enum class State { Normal, Hover, Pressed, Checked, Disabled };

const char *stateName(State state)
{
    switch (state) {
    case State::Normal: return "normal";
    case State::Hover: return "hover";
    case State::Pressed: return "pressed";
    case State::Checked: return "checked";
    case State::Disabled: return "disabled";
    }
    return "";
}

// A fresh data folder and in-memory settings, as the main window needs.
class HoverLooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DataFolder::setShared(dir.path());
        SDUserDefaults::setShared(&settings);
    }
    void TearDown() override
    {
        MainMWC::setHooks({});
        SDUserDefaults::setShared(nullptr);
    }

    QTemporaryDir dir;
    SDUserDefaults settings{QString(), nullptr, Clock::system()};
};

// The main window's toolbar on its own, as it is laid out in the window; the window goes with it.
std::unique_ptr<QWidget> detachedToolbar()
{
    auto *window = new MainMWC;
    window->updateUserUI(MainMWC::UserInfo{QStringLiteral("Anna Petrova"), QString()});
    auto *toolbar = window->findChild<QToolBar *>(QStringLiteral("toolbar"));
    toolbar->setParent(nullptr);
    QObject::connect(toolbar, &QObject::destroyed, [window] { delete window; });
    return std::unique_ptr<QWidget>(toolbar);
}

std::unique_ptr<QWidget> detachedUserMenu()
{
    auto *window = new MainMWC;
    window->setSyncInProgress(false);
    QMenu *menu = window->userMenu();
    menu->setParent(nullptr, Qt::Popup);
    QObject::connect(menu, &QObject::destroyed, [window] { delete window; });
    return std::unique_ptr<QWidget>(menu);
}

std::unique_ptr<QWidget> popupMenu(bool enabled)
{
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::black);
    QList<menuItem> items;
    for (const QString &title : {SDLoc::STR_CUT(), SDLoc::STR_COPY()}) {
        items << menuItem(title, title == SDLoc::STR_CUT() ? icon : QImage(), CELLSTYLE::CLASSIC,
            std::nullopt, MenuAction{}, QPointer<QObject>(), std::nullopt);
        items.last().isEnable = enabled;
    }
    auto *container = new MSDMenuContainer;
    container->setItems(items);
    container->setMenuWidth(200);
    container->loadView();
    auto popover = std::make_unique<MSDPopover>(container, nullptr);
    popover->resize(container->size() + QSize(2, 2));
    return popover;
}

// The buttons at the foot of the pickers' and editors' popovers, on the popover's colour.
std::unique_ptr<QWidget> popoverButtons()
{
    auto host = std::make_unique<QWidget>();
    host->setAutoFillBackground(true);
    MSDCustomButton *cancel = EditorForm::button(QStringLiteral("STR_CANCEL"), false, host.get());
    cancel->setObjectName(QStringLiteral("secondary"));
    cancel->setGeometry(10, 10, 100, 28);
    MSDCustomButton *ok = EditorForm::button(QStringLiteral("STR_OK"), true, host.get());
    ok->setObjectName(QStringLiteral("primary"));
    ok->setGeometry(120, 10, 100, 28);
    return host;
}

QRect inRoot(QWidget &root, QWidget &target, QMargins inset)
{
    return QRect(target.mapTo(&root, QPoint(0, 0)), target.size()).marginsRemoved(inset);
}

// One kind of control with a hover look: how to make it, which part is the control, how to put
// it in each state and where its label is.
struct Look
{
    std::string name;
    QSize size;
    // Makes the control for a state (some are disabled from the start).
    std::function<std::unique_ptr<QWidget>(State state)> make;
    std::function<void(QWidget &root, State state)> apply;
    std::function<QRect(QWidget &root)> label;
    QList<State> states;
};

// A control that is a widget of its own: the pointer states come from the pointer.
Look widgetLook(std::string name, QSize size, std::function<std::unique_ptr<QWidget>()> make,
    QString objectName, QMargins labelInset, QList<State> states)
{
    auto find = [objectName](QWidget &root) {
        auto *target = root.findChild<QWidget *>(objectName);
        EXPECT_NE(target, nullptr) << objectName.toStdString();
        return target;
    };
    return Look{std::move(name), size, [make](State) { return make(); },
        [find](QWidget &root, State state) {
            QWidget *target = find(root);
            switch (state) {
            case State::Normal: break;
            case State::Hover: test::pointAt(*target, test::Pointer::Over); break;
            case State::Pressed: test::pointAt(*target, test::Pointer::Pressing); break;
            case State::Checked:
                if (auto *button = qobject_cast<QAbstractButton *>(target)) {
                    button->setCheckable(true);
                    button->setChecked(true);
                }
                break;
            case State::Disabled:
                target->setEnabled(false);
                test::pointAt(*target, test::Pointer::Over);
                break;
            }
        },
        [find, labelInset](QWidget &root) { return inRoot(root, *find(root), labelInset); },
        std::move(states)};
}

// A row of the user menu: under the pointer a menu row is its menu's active action.
Look menuRowLook(std::string name, int actionIndex)
{
    auto action = [actionIndex](QWidget &root) {
        return static_cast<QMenu &>(root).actions().at(actionIndex);
    };
    return Look{std::move(name), {}, [](State) { return detachedUserMenu(); },
        [action](QWidget &root, State state) {
            auto &menu = static_cast<QMenu &>(root);
            if (state == State::Disabled)
                action(root)->setEnabled(false);
            if (state != State::Normal)
                menu.setActiveAction(action(root));
            menu.update();
            QApplication::processEvents();
        },
        [action](QWidget &root) {
            return static_cast<QMenu &>(root).actionGeometry(action(root)).marginsRemoved({2, 2, 2, 2});
        },
        {State::Normal, State::Hover, State::Disabled}};
}

std::vector<Look> looks()
{
    const QSize toolbar(1180, MainMWC::kToolbarHeight);
    const QMargins toolPadding(8, 4, 8, 4);
    const QList<State> allStates{
        State::Normal, State::Hover, State::Pressed, State::Checked, State::Disabled};
    std::vector<Look> result;
    for (const char *button :
        {"b_productive", "b_taskListMenu", "b_account", "b_settings", "avatarAndTitleUser"}) {
        result.push_back(widgetLook(std::string("toolbar item ") + button, toolbar,
            detachedToolbar, QString::fromLatin1(button), toolPadding, allStates));
    }
    // Disabled from the start (the editors of new entries open from the navigator).
    result.push_back(widgetLook("toolbar item b_newProject", toolbar, detachedToolbar,
        QStringLiteral("b_newProject"), toolPadding, {State::Normal, State::Hover}));
    result.push_back(menuRowLook("user menu row: account", 2));
    result.push_back(menuRowLook("user menu row: background picture", 5));
    for (const char *row : {"plain", "with icon"}) {
        const int index = std::string(row) == "plain" ? 1 : 0;
        result.push_back(Look{std::string("popup menu row ") + row, {},
            [](State state) { return popupMenu(state != State::Disabled); },
            [index](QWidget &root, State state) {
                SDMenuRowView *view = root.findChild<MSDMenuContainer *>()->rows().at(index);
                if (state != State::Normal)
                    test::pointAt(*view, test::Pointer::Over);
            },
            [index](QWidget &root) {
                SDMenuRowView *view = root.findChild<MSDMenuContainer *>()->rows().at(index);
                return inRoot(root, *view->l_title(), {0, 3, 0, 3});
            },
            {State::Normal, State::Hover, State::Disabled}});
    }
    for (const char *button : {"secondary", "primary"}) {
        result.push_back(widgetLook(std::string("popover button ") + button, {230, 48},
            popoverButtons, QString::fromLatin1(button), {6, 4, 6, 4},
            {State::Normal, State::Hover, State::Pressed, State::Disabled}));
    }
    return result;
}

} // namespace

// Every label of a control with a hover look reads against its background in every state of
// the control, in both languages: sampled from the painted picture, not taken from the style.
TEST_F(HoverLooksTest, EveryLabelReadsInEveryState)
{
    for (const Look &look : looks()) {
        for (const State state : look.states) {
            for (const QString &language : test::screenshotLanguages()) {
                SCOPED_TRACE(look.name + ", " + stateName(state) + ", " + language.toStdString());
                test::withLanguage(language, [&] {
                    std::unique_ptr<QWidget> root = look.make(state);
                    const QSize size = look.size.isValid() ? look.size : root->sizeHint();
                    test::renderWidget(*root, size);
                    look.apply(*root, state);
                    const QImage image = test::renderWidget(*root, size);
                    const QRect label = look.label(*root);
                    ASSERT_FALSE(label.isEmpty());
                    const double contrast = test::labelContrast(image, label);
                    RecordProperty(look.name + " " + stateName(state) + " " + language.toStdString(),
                        std::to_string(contrast));
                    EXPECT_GE(contrast, kReadable);
                });
            }
        }
    }
}

// Pictures of the main window's toolbar with its account item at rest, under the pointer,
// pressed and disabled; the label keeps its contrast in each.
TEST_F(HoverLooksTest, ToolbarPictures)
{
    const struct
    {
        const char *state;
        std::function<void(QToolButton &)> apply;
        double minimum;
    } rows[] = {
        {"normal", [](QToolButton &) {}, 1.7},
        {"hover", [](QToolButton &b) { test::pointAt(b, test::Pointer::Over); }, 2.0},
        {"pressed", [](QToolButton &b) { test::pointAt(b, test::Pointer::Pressing); }, 2.5},
        {"disabled", [](QToolButton &b) { b.setEnabled(false); }, kReadable},
    };
    const QSize size(1180, MainMWC::kToolbarHeight);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.state);
        QHash<QString, QRect> labels; // by the label's text: the Russian one is wider
        const test::Screenshots shots = test::writeScreenshots(QStringLiteral("main"),
            QStringLiteral("toolbar"), QString::fromLatin1(row.state), size, detachedToolbar,
            [&](QWidget &toolbar) {
                auto *account = toolbar.findChild<QToolButton *>(QStringLiteral("b_account"));
                ASSERT_NE(account, nullptr);
                row.apply(*account);
                labels[account->text()] = inRoot(toolbar, *account, {8, 4, 8, 4});
            });
        for (const auto &[language, image] : {std::pair{"en", &shots.en}, {"ru", &shots.ru}}) {
            SCOPED_TRACE(language);
            ASSERT_FALSE(image->isNull());
            EXPECT_EQ(image->size(), size);
            QString text;
            test::withLanguage(QString::fromLatin1(language), [&] {
                text = SDLocalization::localizedStringForKey(QStringLiteral("STR_ACCOUNT_EDITING"));
            });
            ASSERT_TRUE(labels.contains(text));
            EXPECT_GE(test::labelContrast(*image, labels.value(text)), row.minimum);
        }
    }
}
