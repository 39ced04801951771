// The main window's menus: the menu bar with its tagged items, its localisation by tag,
// and the three create-panel menus filled from the preset lists.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace qmk {

class OutputServices;

// The menu bar: application (100), Edit (200), Window (300) and Help (400) with their
// items. There is no hiding of applications here, so 103 to 105 are not made.
QMenuBar* makeMainMenu(QWidget* parent);

// Titles every tagged item by its key (MainMenuKey below); a "named" key is a format
// taking the application's name. `lookup` answers nullopt when it has no string at all,
// and the item then keeps its title.
void localizeMainMenu(QMenuBar* bar,
                      const std::function<std::optional<std::string>(std::string_view key)>& lookup);

struct MainMenuKey {
    int tag;
    std::string_view key;
    bool named;
};
// The key of an item's tag; nullopt for tags without one.
std::optional<MainMenuKey> mainMenuKey(int tag);

// The create-panel menus' titles from the preset lists, after the plug-in rule for the
// plug-ins in `installed`. Inputs and jobs give text keys; outputs give finished titles
// (a plug-in output the plug-in's title through `output`, empty when it gives none).
std::vector<std::string> createInputTitles();
std::vector<std::string> createOutputTitles(const std::vector<std::string>& installed,
                                            const OutputServices* output);
std::vector<std::string> createJobTitles(const std::vector<std::string>& installed);

// Refills `menu` with one item a title (looked up as keys with `useKey`), tagged panel
// type * 65536 + position; choosing one calls `action` with it.
void fillCreatePanelMenu(QMenu* menu, const std::vector<std::string>& titles, int panelType, bool useKey,
                         const std::function<void(QAction*)>& action);

}  // namespace qmk
