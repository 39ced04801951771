/*
 * Builds the tagged menu bar, retitles it by tag, and fills the create-panel menus from the preset
 * lists. Tags link the parts: makeMainMenu sets them, and localizeMainMenu walks the bar and turns
 * each tag into a text key through mainMenuKey. The create functions turn preset models into title
 * lists, which fillCreatePanelMenu turns into menu items. The bar must be made before it is
 * localised, and localising can be repeated because it goes by tags, not by current titles.
 */
#include "MainMenus.h"

#include <QMenu>
#include <QMenuBar>

#include <array>
#include <variant>

#include "AppModel.h"
#include "OutputServices.h"
#include "QmkUtilsMethod.h"
#include "VU_Message.h"
#include "VuLayout.h"
#include "foundation/PropertyList.h"
#include "uikit/ViewTags.h"

namespace qmk {
namespace {

// The size is written out, so it has to grow with a new entry. Tags 103 to 105 have keys although
// makeMainMenu creates no items for them. Tag 100 has an empty key, which titleFor would turn into
// an empty title.
constexpr std::array<MainMenuKey, 21> kMainMenuKeys = {{
    {100, "", false},
    {200, "MainMenu_Edit", false},
    {300, "MainMenu_Window", false},
    {400, "MainMenu_Help", false},
    {101, "MainMenu_About", true},
    {102, "MainMenu_Prefs", false},
    {103, "MainMenu_AppHide", true},
    {104, "MainMenu_OtherHide", false},
    {105, "MainMenu_ShowAll", false},
    {106, "MainMenu_Quit", true},
    {401, "MainMenu_ShowHelpHelp", true},
    {203, "MainMenu_Cut", false},
    {204, "MainMenu_Copy", false},
    {205, "MainMenu_Paste", false},
    {206, "MainMenu_Delete", false},
    {207, "MainMenu_SelectAll", false},
    {301, "MainMenu_Miniaturize", false},
    {302, "MainMenu_Zoom", false},
    {303, "MainMenu_Close", false},
    {304, "MainMenu_FrontAll", false},
    {0, "", false},
}};

QAction* item(QMenu* menu, const char* title, int tag, const QKeySequence& shortcut = {}) {
    // Read as UTF-8 because a title can hold characters beyond ASCII, such as the ellipsis in
    // "Preferences…".
    QAction* action = menu->addAction(QString::fromUtf8(title));
    ztq::setTag(action, tag);
    // A standard key can have no binding on a platform and then converts to an empty sequence;
    // such an item is left without a shortcut.
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
    }
    return action;
}

QMenu* topMenu(QMenuBar* bar, const char* title, int tag) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(title));
    // The tag goes on the menu's action, not on the QMenu, because localizeMainMenu reads tags
    // from the bar's actions.
    ztq::setTag(menu->menuAction(), tag);
    return menu;
}

// Has three outcomes: nullopt (unknown tag or no text from `lookup`) tells the caller to keep the
// present title, an empty string comes from an empty key, and otherwise the text is the new title.
// Folding the first two together would blank items that should stay as they are.
std::optional<QString> titleFor(int tag,
                                const std::function<std::optional<std::string>(std::string_view)>& lookup) {
    const std::optional<MainMenuKey> key = mainMenuKey(tag);
    if (!key) {
        return std::nullopt;
    }
    if (key->key.empty()) {
        return QString();
    }
    const std::optional<std::string> text = lookup(key->key);
    if (!text) {
        return std::nullopt;
    }
    // The text of a named key is a format that takes the application's name, so it must not be
    // shown as it stands.
    if (key->named) {
        return QString::fromStdString(
            VU_Message::formatWithArgument(*text, ztq::plist::Value(QmkUtilsMethod::appName())));
    }
    return QString::fromStdString(*text);
}

// Goes down into submenus to any depth. An item whose title is kept still has its submenu visited,
// since the two steps are separate.
void localizeItems(QMenu* menu, const std::function<std::optional<std::string>(std::string_view)>& lookup) {
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        if (std::optional<QString> title = titleFor(ztq::tag(action), lookup)) {
            action->setText(*title);
        }
        if (action->menu() != nullptr) {
            localizeItems(action->menu(), lookup);
        }
    }
}

}  // namespace

std::optional<MainMenuKey> mainMenuKey(int tag) {
    for (const MainMenuKey& k : kMainMenuKeys) {
        // Tag 0 is refused even though the table's last entry carries it, so it never gets that
        // entry's empty title.
        if (k.tag == tag && tag != 0) {
            return k;
        }
    }
    return std::nullopt;
}

QMenuBar* makeMainMenu(QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    // Keeps the bar inside the window on platforms that would otherwise move it to the system's
    // menu bar; layoutMainWindow gives it a strip of its own there.
    bar->setNativeMenuBar(false);
    QMenu* app = topMenu(bar, "Quillmark", 100);
    item(app, "About Quillmark", 101);
    app->addSeparator();
    item(app, "Preferences…", 102, QKeySequence::Preferences);
    app->addSeparator();
    item(app, "Quit Quillmark", 106, QKeySequence::Quit);
    QMenu* edit = topMenu(bar, "Edit", 200);
    item(edit, "Cut", 203, QKeySequence::Cut);
    item(edit, "Copy", 204, QKeySequence::Copy);
    item(edit, "Paste", 205, QKeySequence::Paste);
    item(edit, "Delete", 206);
    item(edit, "Select All", 207, QKeySequence::SelectAll);
    QMenu* window = topMenu(bar, "Window", 300);
    item(window, "Minimize", 301, QKeySequence(QStringLiteral("Ctrl+M")));
    item(window, "Zoom", 302);
    item(window, "Close", 303, QKeySequence::Close);
    window->addSeparator();
    item(window, "Bring All to Front", 304);
    QMenu* help = topMenu(bar, "Help", 400);
    item(help, "Quillmark Help", 401, QKeySequence::HelpContents);
    return bar;
}

void localizeMainMenu(QMenuBar* bar,
                      const std::function<std::optional<std::string>(std::string_view key)>& lookup) {
    if (bar == nullptr) {
        return;
    }
    for (QAction* top : bar->actions()) {
        const int tag = ztq::tag(top);
        // The submenu keeps the item's title; tag 100 stays as the window system names it.
        if (tag != 100) {
            if (std::optional<QString> title = titleFor(tag, lookup)) {
                top->setText(*title);
                if (top->menu() != nullptr) {
                    top->menu()->setTitle(*title);
                }
            }
        }
        if (top->menu() != nullptr) {
            localizeItems(top->menu(), lookup);
        }
    }
}

std::vector<std::string> createInputTitles() {
    const ztq::plist::Value list(AppModel::presetInputs());
    std::vector<std::string> titles;
    for (const auto& input : InputModel::modelListFromDictList(&list)) {
        // A model without a whole model gives an empty title instead of being skipped, so a
        // title's position stays equal to its preset's position, which the item tags are built
        // from.
        titles.push_back(input->wholeModel() ? input->wholeModel()->title() : std::string());
    }
    return titles;
}

// Localises here, unlike the input and job lists, because plug-in titles arrive finished and the
// two kinds share one list. Filling a menu from it with useKey set would look finished titles up
// as keys.
std::vector<std::string> createOutputTitles(const std::vector<std::string>& installed,
                                            const OutputServices* output) {
    const ztq::plist::Value list(AppModel::presetOutputs(installed));
    std::vector<std::string> titles;
    for (const auto& model : OutputModel::modelListFromDictList(&list)) {
        if (!model->pluginID().empty()) {
            std::optional<PluginValue> title =
                output ? output->valueForPluginIDWithType(model->pluginID(), OutputServices::kTitle)
                       : std::nullopt;
            // A null `output`, no answer or a value that is not a string ends in an empty title,
            // which keeps the positions in step.
            const std::string* text = title ? std::get_if<std::string>(&*title) : nullptr;
            titles.push_back(text ? *text : std::string());
            continue;
        }
        const std::string key = model->wholeModel() ? model->wholeModel()->title() : std::string();
        titles.push_back(QmkUtilsMethod::localizedString(key));
    }
    return titles;
}

std::vector<std::string> createJobTitles(const std::vector<std::string>& installed) {
    const ztq::plist::Value list(AppModel::presetJobs(installed));
    std::vector<std::string> titles;
    for (const auto& job : JobModel::modelListFromDictList(&list)) {
        titles.push_back(job->wholeModel() ? job->wholeModel()->title() : std::string());
    }
    return titles;
}

void fillCreatePanelMenu(QMenu* menu, const std::vector<std::string>& titles, int panelType, bool useKey,
                         const std::function<void(QAction*)>& action) {
    if (menu == nullptr) {
        return;
    }
    // Removes the items of an earlier fill, so refilling does not add a second set; the old items'
    // connections go with them.
    menu->clear();
    ztq::plist::Array list;
    for (const std::string& title : titles) {
        list.emplace_back(title);
    }
    const auto localize = [](const std::string& key) { return QmkUtilsMethod::localizedString(key); };
    for (const VU_Func::MenuItemPlan& plan : VU_Func::menuItemsFromList(list, panelType, useKey, localize)) {
        if (plan.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* entry = menu->addAction(QString::fromStdString(plan.title));
        // By the header's rule, panel type 2 at position 3 has tag 2 * 65536 + 3 = 131075, so one
        // number tells the receiver both the type and the preset.
        ztq::setTag(entry, plan.tag);
        entry->setEnabled(plan.enabled);
        // An empty function is not connected, since calling it would throw. The lambda holds its
        // own copy of `action`, which may be gone in the caller by the time an item is chosen, and
        // `menu` as context ends the connection with the menu.
        if (action) {
            QObject::connect(entry, &QAction::triggered, menu, [action, entry] { action(entry); });
        }
    }
}

}  // namespace qmk
