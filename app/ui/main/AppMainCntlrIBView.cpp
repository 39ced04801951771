// The grids' and page strip's data source, delegate and dragging destination.
#include "AppMainCntlrIBView.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <variant>

#include "AppMainCntlr.h"
#include "AppModel.h"
#include "ImageIBView.h"
#include "MainWindowServices.h"
#include "OutputServices.h"
#include "PanelIBCell.h"
#include "PanelIBView.h"
#include "PanelRecords.h"
#include "QmkUtilsMethod.h"
#include "VU_Func.h"
#include "VU_Message.h"
#include "VuWindow.h"
#include "foundation/qt/MainThread.h"
#include "uikit/ViewTags.h"

namespace qmk {

namespace {

// A menu tag is type * 65536 + number. Copy in the job menu is 2 * 65536 + 1101 = 132173, and
// actionFromIBViewMenu takes it apart again with a shift and a mask. The numbers must therefore
// stay below 65536.
constexpr int kTypeShift = 65536;
constexpr int kEdit = 1100, kCopy = 1101, kChangeName = 1102, kAssign = 1103, kDelete = 1104;
constexpr int kNew = 1110, kSort = 1111, kSize = 1121;
constexpr int kSizeMax = 1122, kSizeMid = 1123, kSizeMin = 1124;
// Indexed by panel type, as is kNewKeys below. "New" in a background menu passes on the button
// with this tag as the sender.
constexpr int kCreateButtonTags[] = {1012, 1022, 1040};
constexpr const char* kNewKeys[] = {"BackMenu_NewCreate", "BackMenu_NewCreate_Exp", "BackMenu_NewCreate_Fav"};
// One bit for each scan button: button n has the value 1 << (n - 1), so button 4 is 8. The order
// matches the nine entries of the assign submenu.
constexpr int kButtonValues[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
// Room kept above a copy scrolled into view.
constexpr double kScrollMargin = 10;
// The page menu.
constexpr int kPageSelect = 1200, kPageReplace = 1201, kPageDelete = 1202;
// These three must stay consecutive, because the distance from kPageSelectAll is the index into
// kSelectControlTags: odd is 1211 - 1210 = 1 and finds 4001.
constexpr int kPageSelectAll = 1210, kPageSelectOdd = 1211, kPageSelectEven = 1212;
constexpr int kPagePrevious = 1220, kPageFollowing = 1221;
// The scanning screen's select-all, odd and even controls, in the order of 1210-1212.
constexpr int kSelectControlTags[] = {4000, 4001, 4002};
// While these run, a page selection only remembers itself.
constexpr int kScanStates[] = {100, 101};
// What a dragged page carries. A dragged panel carries "PanelType_" and its type number instead,
// so the two cannot be mistaken for each other.
constexpr const char* kPageMarker = "PanelType_PreImage";

QString loc(std::string_view key) {
    return QString::fromStdString(QmkUtilsMethod::localizedString(key));
}

QAction* addItem(QMenu* menu, const QString& title, int tag) {
    QAction* item = menu->addAction(title);
    ztq::setTag(item, tag);
    return item;
}

// A panel's settings record is the plug-in's; a copy gets its own or none.
void copyRecord(OutputModel& output) {
    const std::string pluginID = output.pluginID();
    const std::string recordID = output.pluginGUID();
    // Both IDs are cleared before anything can fail. Whichever way the function leaves without a
    // new record, the copy does not point at the source's, and deleting one panel later cannot
    // take the other's settings.
    output.setPluginID(std::string());
    output.setPluginGUID(std::string());
    OutputServices* out = AppMainCntlr::output();
    if (out == nullptr || pluginID.empty() || recordID.empty()) {
        return;
    }
    std::string copied;
    if (out->copyID(pluginID, recordID, copied) == 0 && !copied.empty()) {
        output.setPluginID(pluginID);
        output.setPluginGUID(copied);
    }
}

// Takes the indexes out from the highest down and puts them back at `destination` (a
// position counted before they were taken) in their former order.
template <class T>
void moveWithin(std::vector<T>& list, const ztq::IndexSet& indexes, std::size_t destination) {
    std::vector<T> taken;
    // Going from the highest index down keeps the lower ones valid while items leave. For A B C D
    // E with {1, 3} and destination 5: D goes and the destination becomes 4, B goes and it becomes
    // 3, and B D are put in behind A C E.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it >= list.size()) {
            continue;
        }
        // The walk is downwards, so putting each item at the front restores the ascending order.
        taken.insert(taken.begin(), std::move(list[*it]));
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
        // An item taken from before the destination moves the gap one place to the left; one taken
        // from behind it does not.
        if (*it < destination) {
            --destination;
        }
    }
    // A destination past the end becomes an append.
    destination = std::min(destination, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(destination), taken.begin(), taken.end());
}

// Erases from the highest index down, so that an erased item does not shift the ones still to go:
// {1, 3} on A B C D removes D, then B. Indexes past the end are passed over.
template <class T>
void removeFrom(std::vector<T>& list, const ztq::IndexSet& indexes) {
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        if (*it < list.size()) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
        }
    }
}

void removeFile(const std::optional<std::string>& path) {
    if (path && !path->empty()) {
        std::error_code ec;
        // The overload with an error code does not throw, so a file that is already gone or cannot
        // be deleted does not stop the removal of the page.
        std::filesystem::remove(*path, ec);
    }
}

std::string pluginTitle(const std::string& pluginID) {
    const OutputServices* out = AppMainCntlr::output();
    // The plug-in's answer is optional and may hold one of several types. No services, no value or
    // a value that is not a string all end as an empty title.
    const std::optional<PluginValue> value =
        out != nullptr ? out->valueForPluginIDWithType(pluginID, OutputServices::kTitle) : std::nullopt;
    const std::string* title = value ? std::get_if<std::string>(&*value) : nullptr;
    return title != nullptr ? *title : std::string();
}

bool showsFileType(const std::string& pluginID) {
    const OutputServices* out = AppMainCntlr::output();
    const std::optional<PluginValue> value =
        out != nullptr ? out->valueForPluginIDWithType(pluginID, OutputServices::kShowFileTypeSetting)
                       : std::nullopt;
    // Here too an absent value or one of another type counts as a no.
    const bool* shows = value ? std::get_if<bool>(&*value) : nullptr;
    return shows != nullptr && *shows;
}

std::string inputToolTip(const InputModel& input) {
    // A missing resolution still leaves its line, so the text has four lines in a fixed order.
    return input.dispColorMode() + "\n" + input.dispPaperSize() + "\n" + input.dispResolution().value_or("") +
           "\n" + input.dispReaderSide();
}

std::string saveFolderOf(const OutputModel& output) {
    // 0, 1 and 2 stand for the pictures, documents and desktop folders, looked up at the time of
    // asking. Other values mean a folder of the output's own, which may be unset and then shows as
    // empty.
    switch (output.saveType()) {
        case 2:
            return VU_Func::defaultDesktopPath().toStdString();
        case 1:
            return VU_Func::defaultDocumentFolder().toStdString();
        case 0:
            return VU_Func::defaultPictureFolder().toStdString();
        default:
            return output.fileSavePath().value_or("");
    }
}

// Orders by title for 1113 and 1114 and by use count for the other numbers. A null panel, or one
// without a whole model, counts as an empty title or as 0 uses, so it sorts first when ascending
// instead of failing.
template <class List>
void sortList(List& list, int number) {
    const bool ascending = number == 1113 || number == 1116 || number == 1119;
    const auto title = [](const auto& p) {
        return p && p->wholeModel() ? p->wholeModel()->title() : std::string();
    };
    const auto uses = [](const auto& p) {
        return p && p->wholeModel() ? p->wholeModel()->panelUseCount() : 0;
    };
    const auto less = [&](const auto& a, const auto& b) {
        if (number == 1113 || number == 1114) {
            return title(a) < title(b);
        }
        return uses(a) < uses(b);
    };
    // Descending swaps the arguments rather than negating the result. Negation would call two
    // equal panels less than each other, which std::stable_sort does not allow; swapped, equal
    // panels keep the order they had.
    std::stable_sort(list.begin(), list.end(),
                     [&](const auto& a, const auto& b) { return ascending ? less(a, b) : less(b, a); });
}

}  // namespace

void scrollItemIntoView(ztq::PanelIBView* view, std::size_t index) {
    // Without a visible scroll bar the whole grid is on show and there is nothing to scroll.
    if (view == nullptr || !view->verticalScrollBar()->isVisible()) {
        return;
    }
    const ztq::RectU item = view->itemFrameAtIndex(index);
    const ztq::RectU visible = view->visibleRect();
    // An item that is wholly visible leaves the view alone. If a part is cut off, its top goes to
    // 10 below the view's upper edge: an item at y 500 scrolls to 490.
    if (!(item.x >= visible.x && item.y >= visible.y && item.maxX() <= visible.maxX() &&
          item.maxY() <= visible.maxY())) {
        view->scrollPoint({item.x, item.y - kScrollMargin});
    }
}

AppMainCntlrIBView::AppMainCntlrIBView(AppMainCntlr& cntlr, MainOutlets& outlets)
    : AppMainCntlrPart(cntlr, outlets) {}
AppMainCntlrIBView::~AppMainCntlrIBView() {
    // Delayed calls hold this object's address, so those still waiting are withdrawn before it
    // goes.
    ztq::MainThread::cancelPreviousPerformRequests(this);
}

void AppMainCntlrIBView::openSettingWindowLater(int type, std::size_t index) {
    // Opening is put off so that the click or menu that asked for it can finish first. Type and
    // index are captured by value, because runMenu has set mClickedIndex back to -1 by the time
    // this runs.
    ztq::MainThread::performAfterDelay(this, "openSettingWindow", {}, [this, type, index] {
        if (mActions.openSettingWindow) {
            mActions.openSettingWindow(type, index);
        }
    });
}

QMenu* AppMainCntlrIBView::panelMenu(int panelType) const {
    // Null for a type outside 0 to 2, and also before createIBViewMenu has run; runMenu accepts a
    // null menu.
    return panelType >= 0 && panelType < 3 ? mPanelMenus[panelType].get() : nullptr;
}
QMenu* AppMainCntlrIBView::backMenu(int panelType) const {
    return panelType >= 0 && panelType < 3 ? mBackMenus[panelType].get() : nullptr;
}

// Builds an item menu and a background menu for the three panel types. A second call returns at
// once, since the menus are kept. Submenus have a QMenu as parent and are deleted with it, while
// the top menus belong to the unique pointers.
void AppMainCntlrIBView::createIBViewMenu() {
    if (mPanelMenus[0]) {
        return;
    }
    const auto run = [this](QAction* item) { actionFromIBViewMenu(item); };
    for (int type = 0; type < 3; ++type) {
        const int base = type * kTypeShift;
        auto menu = std::make_unique<QMenu>();
        addItem(menu.get(), loc("PanelMenu_Edit"), base + kEdit);
        addItem(menu.get(), loc("PanelMenu_Copy"), base + kCopy);
        addItem(menu.get(), loc("PanelMenu_ChangeName"), base + kChangeName);
        if (type == 2) {
            // With several device buttons, the nine entries share one tag and differ in the button
            // value stored in "representedObject". With a single button there is no submenu, and
            // the item itself carries the value 1.
            if (AppMainCntlr::isSupportedMultiDeviceBtns()) {
                QAction* assign = addItem(menu.get(), loc("PanelMenu_Assign_Job"), base + kAssign);
                auto* sub = new QMenu(menu.get());
                const QString format = loc("PanelMenu_JobNum_Format");
                for (int i = 0; i < 9; ++i) {
                    QString title = format;
                    // The localized text has a C-style %d, which QString::arg does not know, so it
                    // is replaced by hand.
                    title.replace(QStringLiteral("%d"), QString::number(i + 1));
                    addItem(sub, title, base + kAssign)->setProperty("representedObject", kButtonValues[i]);
                }
                assign->setMenu(sub);
            } else {
                addItem(menu.get(), loc("PanelMenu_Assign"), base + kAssign)
                    ->setProperty("representedObject", 1);
            }
        }
        menu->addSeparator();
        addItem(menu.get(), loc("PanelMenu_Delete"), base + kDelete);

        auto back = std::make_unique<QMenu>();
        addItem(back.get(), loc(kNewKeys[type]), base + kNew);
        QAction* sortItem = addItem(back.get(), loc("BackMenu_Sort"), base + kSort);
        auto* sorts = new QMenu(back.get());
        struct Sort {
            int number;
            const char* key;
        };
        // These are the first numbers of groups of three: the heading, then ascending at +1 and
        // descending at +2. Ordering by name is 1112, with 1113 and 1114 as the numbers that
        // sortPanels receives. Ordering by output is offered for output panels alone.
        std::vector<Sort> sortList{{1112, "BackMenu_Sub_OrderName"}, {1115, "BackMenu_Sub_OrderUse"}};
        if (type == 1) {
            sortList.push_back({1118, "BackMenu_Sub_OrderOutput"});
        }
        for (const Sort& s : sortList) {
            QAction* order = addItem(sorts, loc(s.key), base + s.number);
            auto* dir = new QMenu(sorts);
            addItem(dir, loc("BackMenu_Sub_Ascend"), base + s.number + 1);
            addItem(dir, loc("BackMenu_Sub_Descend"), base + s.number + 2);
            order->setMenu(dir);
        }
        sortItem->setMenu(sorts);
        QAction* sizeItem = addItem(back.get(), loc("BackMenu_Size"), base + kSize);
        auto* sizes = new QMenu(back.get());
        for (const auto& [number, key] :
             {std::pair{kSizeMax, "BackMenu_Sub_SizeMax"}, std::pair{kSizeMid, "BackMenu_Sub_SizeMid"},
              std::pair{kSizeMin, "BackMenu_Sub_SizeMin"}}) {
            // The tick is set by prepareBackMenu each time the menu opens, so the size may change
            // elsewhere without leaving it wrong.
            addItem(sizes, loc(key), base + number)->setCheckable(true);
        }
        sizeItem->setMenu(sizes);

        for (QMenu* m : {menu.get(), back.get()}) {
            // One connection per top menu is enough: Qt reports an action chosen in a submenu
            // through the parent menus too. The menu is also the context object, so the connection
            // ends with it.
            QObject::connect(m, &QMenu::triggered, m, run);
        }
        mPanelMenus[type] = std::move(menu);
        mBackMenus[type] = std::move(back);
    }
}

ztq::PanelIBView* AppMainCntlrIBView::grid(int panelType) const {
    QWidget* views[] = {outlets().InputPanel_IBView, outlets().OutputPanel_IBView, outlets().JobPanel_IBView};
    // Null for an unknown type, and for an outlet that is unset or is no PanelIBView. Callers test
    // for it before they draw.
    return panelType >= 0 && panelType < 3 ? dynamic_cast<ztq::PanelIBView*>(views[panelType]) : nullptr;
}

void AppMainCntlrIBView::runMenu(QMenu* menu, QMouseEvent* event) {
    if (menu != nullptr) {
        // exec returns after the menu has closed and the chosen action has been handled, so the
        // handler still sees mClickedIndex. It is reset below even if nothing was chosen, and an
        // old index cannot reach the next menu.
        menu->exec(event != nullptr ? event->globalPosition().toPoint() : QCursor::pos());
    }
    mClickedIndex = -1;
}

void AppMainCntlrIBView::cellWasDoubleClickedAtIndex(ztq::ImageBrowserView* view, std::size_t index) {
    // The page strip has type -1 and so ignores double clicks.
    const int type = panelTypeOf(view);
    if (type < 0 || !mActions.openSettingWindow) {
        return;
    }
    openSettingWindowLater(type, index);
}

void AppMainCntlrIBView::cellWasRightClickedAtIndex(ztq::ImageBrowserView* view, std::size_t index,
                                                    QMouseEvent* event) {
    const int type = panelTypeOf(view);
    // Type -1 stands for the page strip and for unknown views alike, so the strip has to be
    // recognised by its pointer. The null test keeps a null view from matching an unset outlet.
    if (type < 0 && (view == nullptr || view != outlets().Scan_PreImage_IBView)) {
        return;
    }
    // Stored before the menu opens, because the menu's actions know their command but not the item
    // they were opened on.
    mClickedIndex = static_cast<int>(index);
    if (type < 0) {
        // Which page commands are possible depends on this page's position, so the menu is
        // adjusted on every opening.
        preparePageMenu(index);
        runMenu(mScanPanelMenu.get(), event);
    } else {
        runMenu(panelMenu(type), event);
    }
}

void AppMainCntlrIBView::prepareBackMenu(int panelType) {
    QMenu* menu = backMenu(panelType);
    if (menu == nullptr) {
        return;
    }
    const AppModel& doc = *cntlr().appModel();
    const int sizeType = panelType == 0   ? doc.input_PanelSizeType()
                         : panelType == 1 ? doc.output_PanelSizeType()
                                          : doc.job_PanelSizeType();
    // Size type 2 is the largest; a value other than 2 or 1 is shown as the smallest.
    const int marked = sizeType == 2 ? kSizeMax : sizeType == 1 ? kSizeMid : kSizeMin;
    for (QAction* item : menu->actions()) {
        // The tags carry the panel type in their upper half, so just the lower 16 bits are
        // compared. The size item of the output menu, for instance, is 65536 + 1121.
        if ((ztq::tag(item) & 0xFFFF) != kSize || item->menu() == nullptr) {
            continue;
        }
        for (QAction* size : item->menu()->actions()) {
            size->setChecked((ztq::tag(size) & 0xFFFF) == marked);
        }
    }
}

void AppMainCntlrIBView::backgroundWasRightClickedWithEvent(ztq::ImageBrowserView* view, QMouseEvent* event) {
    const int type = panelTypeOf(view);
    if (type < 0) {
        return;
    }
    prepareBackMenu(type);
    runMenu(backMenu(type), event);
}

// Handles both the item and the background menus of the three grids. The type comes from the tag
// and the item from mClickedIndex, which is -1 for a background menu.
void AppMainCntlrIBView::actionFromIBViewMenu(QAction* item) {
    if (item == nullptr) {
        return;
    }
    const int tag = ztq::tag(item);
    const int high = tag >> 16;
    const int type = high == 0 ? 0 : high == 1 ? 1 : 2;
    const int number = tag & 0xFFFF;
    // The index is tested against the list as it is now, so a command for a panel that no longer
    // exists does nothing.
    const bool hasIndex =
        mClickedIndex >= 0 && panelAt(type, static_cast<std::size_t>(mClickedIndex)) != nullptr;
    // Raised to 0 because -1 would turn into a huge unsigned number. The cases below use it when
    // hasIndex holds.
    const auto index = static_cast<std::size_t>(std::max(mClickedIndex, 0));
    switch (number) {
        case kEdit:
            if (hasIndex && mActions.openSettingWindow) {
                openSettingWindowLater(type, index);
            }
            break;
        case kCopy:
            if (hasIndex) {
                copyPanel(type, index);
            }
            break;
        case kChangeName:
            if (ztq::PanelIBView* view = grid(type); hasIndex && view != nullptr) {
                view->showFieldEditor(view->panelCellAtIndex(index));
            }
            break;
        case kAssign:
            if (hasIndex && type == 2) {
                // An item without a button value means button 1.
                const QVariant value = item->property("representedObject");
                assignButton(index, value.canConvert<int>() && value.isValid() ? value.toInt() : 1);
            }
            break;
        case kDelete:
            // The check whether deleting is allowed stands last, so it is asked when there is a
            // panel to delete and a grid to delete it from.
            if (ztq::PanelIBView* view = grid(type);
                hasIndex && view != nullptr && cntlr().isCheckValidDeleteSetting(true)) {
                removeItemsAtIndexes(view, ztq::IndexSet{index});
            }
            break;
        case kNew:
            // The command is passed on as if the screen's own create button had been pressed. If
            // that button is not found, nothing happens.
            if (QObject* button = ztq::viewWithTag(outlets().Top_ContentView, kCreateButtonTags[type]);
                button != nullptr && mActions.createPanel) {
                mActions.createPanel(button);
            }
            break;
        // The group headings 1112, 1115 and 1118 are absent because they just open submenus.
        case 1113:
        case 1114:
        case 1116:
        case 1117:
        case 1119:
        case 1120:
            sortPanels(type, number);
            break;
        case kSizeMax:
        case kSizeMid:
        case kSizeMin:
            resizePanels(type, number == kSizeMax ? 2 : number == kSizeMid ? 1 : 0);
            break;
        default:
            break;
    }
}

void AppMainCntlrIBView::copyPanel(int type, std::size_t index) {
    AppModel& doc = *cntlr().appModel();
    ztq::PanelIBView* view = grid(type);
    const std::shared_ptr<PanelModel> source = panelAt(type, index);
    std::shared_ptr<PanelModel> copy = source ? source->copyWithZone() : nullptr;
    // The limit is asked after the copy is made but before a list is changed, so a refusal just
    // drops the copy.
    if (!copy || view == nullptr || !cntlr().isCheckValidAddNewSetting(type)) {
        return;
    }
    int sizeType = doc.job_PanelSizeType();
    if (type == 0) {
        sizeType = doc.input_PanelSizeType();
        doc.inputModel_List().push_back(std::static_pointer_cast<InputModel>(copy));
    } else if (type == 1) {
        auto output = std::static_pointer_cast<OutputModel>(copy);
        // The copied model still names the source's plug-in record. It needs its own before it
        // joins the list; the same goes for each output of a copied job below.
        copyRecord(*output);
        sizeType = doc.output_PanelSizeType();
        doc.outputModel_List().push_back(output);
    } else {
        auto job = std::static_pointer_cast<JobModel>(copy);
        for (const auto& output : job->jobOutputModel_List()) {
            if (output) {
                copyRecord(*output);
            }
        }
        doc.jobModel_List().push_back(job);
    }
    // Drawn after the records are settled and before the reload, so the grid finds a finished
    // image in the size of its type.
    ztq::PanelIBCell::createPanelImage(copy.get(), sizeType);
    view->reloadData();
    view->viewport()->update();
    // The copy was appended, so it is the last item and the count is at least 1.
    scrollItemIntoView(view, numberOfItemsInImageBrowser(view) - 1);
}

void AppMainCntlrIBView::assignButton(std::size_t index, int value) {
    AppModel& doc = *cntlr().appModel();
    bool changed = false;
    for (std::size_t i = 0; i < doc.jobModel_List().size(); ++i) {
        JobModel* job = doc.jobModel_List()[i].get();
        if (job == nullptr) {
            continue;
        }
        // A button has one owner. The chosen job gets the value, another job that holds it falls
        // to -1, and the rest keep theirs. If job 0 has button value 4 and it is assigned to job
        // 2, job 0 ends with -1 and job 2 with 4.
        const int wanted = i == index ? value : (job->scanBtnStatus() == value ? -1 : job->scanBtnStatus());
        // Images are redrawn for the jobs that changed, at most the old and the new owner's unless
        // several held the value, and choosing the same button again costs no reload.
        if (job->scanBtnStatus() != wanted) {
            job->setScanBtnStatus(wanted);
            ztq::PanelIBCell::createPanelImage(job, doc.job_PanelSizeType());
            changed = true;
        }
    }
    if (changed) {
        if (ztq::PanelIBView* view = grid(2)) {
            view->reloadData();
        }
    }
}

void AppMainCntlrIBView::sortPanels(int type, int number) {
    AppModel& doc = *cntlr().appModel();
    if (type == 0) {
        sortList(doc.inputModel_List(), number);
    } else if (type == 1) {
        // Sorting by output compares plug-in IDs, not the titles the user sees, and brings outputs
        // of one plug-in together. An output without an ID comes first when ascending.
        if (number == 1119 || number == 1120) {
            const bool ascending = number == 1119;
            std::stable_sort(doc.outputModel_List().begin(), doc.outputModel_List().end(),
                             [ascending](const auto& a, const auto& b) {
                                 const std::string x = a ? a->pluginID() : std::string();
                                 const std::string y = b ? b->pluginID() : std::string();
                                 return ascending ? x < y : y < x;
                             });
        } else {
            sortList(doc.outputModel_List(), number);
        }
    } else if (number != 1119 && number != 1120) {
        sortList(doc.jobModel_List(), number);
    }
    // The sort has changed the document's own list, which is also the order the grid shows, so a
    // reload is all that is left to do.
    if (ztq::PanelIBView* view = grid(type)) {
        view->reloadData();
        view->viewport()->update();
    }
}

// Stores the size, redraws the images of that type, then gives the grids their cell sizes before
// the window lays itself out again. The changed grid is reloaded last, when both images and cells
// have the new size.
void AppMainCntlrIBView::resizePanels(int type, int sizeType) {
    AppModel& doc = *cntlr().appModel();
    if (type == 0) {
        doc.setInput_PanelSizeType(sizeType);
        ztq::PanelIBCell::createPanelImageWithList(doc.inputModel_List(), sizeType);
    } else if (type == 1) {
        doc.setOutput_PanelSizeType(sizeType);
        ztq::PanelIBCell::createPanelImageWithList(doc.outputModel_List(), sizeType);
    } else {
        doc.setJob_PanelSizeType(sizeType);
        ztq::PanelIBCell::createPanelImageWithList(doc.jobModel_List(), sizeType);
    }
    // The job grid is sized for the tallest job, one with three outputs.
    JobModel tallest;
    tallest.setJobInputModel_List({std::make_shared<InputModel>()});
    tallest.setJobOutputModel_List(
        {std::make_shared<OutputModel>(), std::make_shared<OutputModel>(), std::make_shared<OutputModel>()});
    // Empty models are enough here, since they serve just to work out a cell size.
    const InputModel input;
    const OutputModel output;
    const std::pair<int, ztq::SizeU> sizes[] = {
        {0, ztq::PanelIBCell::makePanelSize(&input, doc.input_PanelSizeType())},
        {1, ztq::PanelIBCell::makePanelSize(&output, doc.output_PanelSizeType())},
        {2, ztq::PanelIBCell::makePanelSize(&tallest, doc.job_PanelSizeType())}};
    for (const auto& [t, size] : sizes) {
        if (ztq::PanelIBView* view = grid(t)) {
            view->setCellSize(size);
        }
    }
    if (MainWindowServices* window = AppMainCntlr::mainWindow()) {
        window->updateMainTopDisplay(nullptr, false);
    }
    if (ztq::PanelIBView* view = grid(type)) {
        view->reloadData();
        view->viewport()->update();
    }
}

// Shared by the menu's delete command and the browser. Pages take a path of their own, with a
// question first; panels are removed at once, so whoever calls this for a panel has to have asked
// already.
void AppMainCntlrIBView::removeItemsAtIndexes(ztq::ImageBrowserView* view, const ztq::IndexSet& indexes) {
    const int type = panelTypeOf(view);
    if (type < 0) {
        if (view != nullptr && view == outlets().Scan_PreImage_IBView) {
            removePages(indexes);
        }
        return;
    }
    AppModel& doc = *cntlr().appModel();
    const auto remove = [&indexes](auto& list) { removeFrom(list, indexes); };
    if (indexes.size() == 1 && (type == 1 || type == 2)) {
        const std::size_t index = *indexes.begin();
        // The outputs are collected before the panel leaves its list, because afterwards the index
        // names a different panel or none.
        std::vector<std::shared_ptr<OutputModel>> outputs;
        if (type == 1 && index < doc.outputModel_List().size()) {
            outputs.push_back(doc.outputModel_List()[index]);
        } else if (type == 2 && index < doc.jobModel_List().size() && doc.jobModel_List()[index]) {
            outputs = doc.jobModel_List()[index]->jobOutputModel_List();
        }
        const std::shared_ptr<PanelModel> removed = panelAt(type, index);
        // Take the panel out first so its own outputs do not count as sharing.
        if (type == 1) {
            remove(doc.outputModel_List());
        } else {
            remove(doc.jobModel_List());
        }
        // Runs after the removal, when the lists hold just the panels that could still be using
        // the same record.
        for (const auto& output : outputs) {
            if (output) {
                deleteRecordUnlessShared(doc, *output);
            }
        }
    } else if (type == 0) {
        remove(doc.inputModel_List());
    } else if (type == 1) {
        remove(doc.outputModel_List());
    } else {
        remove(doc.jobModel_List());
    }
    if (auto* panelView = grid(type)) {
        panelView->reloadData();
    }
}

// ------------------------------------------------------------------ pages

void AppMainCntlrIBView::createPreviewIBViewMenu() {
    // Built once and kept; preparePageMenu adjusts it on each opening.
    if (mScanPanelMenu) {
        return;
    }
    auto menu = std::make_unique<QMenu>();
    QAction* select = addItem(menu.get(), loc("ScanPanelMenu_Select"), kPageSelect);
    auto* selects = new QMenu(menu.get());
    addItem(selects, loc("ScanPanelMenu_Sub_All"), kPageSelectAll);
    addItem(selects, loc("ScanPanelMenu_Sub_Odd"), kPageSelectOdd);
    addItem(selects, loc("ScanPanelMenu_Sub_Even"), kPageSelectEven);
    select->setMenu(selects);
    QAction* replace = addItem(menu.get(), loc("ScanPanelMenu_Replace"), kPageReplace);
    auto* replaces = new QMenu(menu.get());
    addItem(replaces, loc("ScanPanelMenu_Sub_Previous"), kPagePrevious);
    addItem(replaces, loc("ScanPanelMenu_Sub_Following"), kPageFollowing);
    replace->setMenu(replaces);
    menu->addSeparator();
    addItem(menu.get(), loc("ScanPanelMenu_Delete"), kPageDelete);
    QObject::connect(menu.get(), &QMenu::triggered, menu.get(),
                     [this](QAction* item) { actionFromScanIBViewMenu(item); });
    mScanPanelMenu = std::move(menu);
}

void AppMainCntlrIBView::preparePageMenu(std::size_t index) {
    if (!mScanPanelMenu) {
        return;
    }
    const std::shared_ptr<JobModel>& job = cntlr().tmpCopyJobModel_Scan();
    // Moving and deleting pages is possible just for a job with image processing. Without a job
    // both are off, while the select commands stay on.
    const bool reviews = job && job->isImageProcess();
    const std::size_t count = numberOfItemsInImageBrowser(outlets().Scan_PreImage_IBView);
    for (QAction* item : mScanPanelMenu->actions()) {
        const int tag = ztq::tag(item);
        if (tag != kPageReplace && tag != kPageDelete) {
            continue;
        }
        item->setEnabled(reviews);
        if (tag == kPageReplace && item->menu() != nullptr) {
            for (QAction* side : item->menu()->actions()) {
                // The first page has nothing before it and the last nothing after it: with three
                // pages, index 2 gives 3 < 3 and "following" is off.
                side->setEnabled(ztq::tag(side) == kPagePrevious ? index != 0 : index + 1 < count);
            }
        }
    }
}

void AppMainCntlrIBView::actionFromScanIBViewMenu(QAction* item) {
    ImageIBView* strip = outlets().Scan_PreImage_IBView;
    if (item == nullptr || strip == nullptr) {
        return;
    }
    const int tag = ztq::tag(item);
    const int count = static_cast<int>(numberOfItemsInImageBrowser(strip));
    const int index = mClickedIndex;
    switch (tag) {
        case kPageSelectAll:
        case kPageSelectOdd:
        case kPageSelectEven:
            if (QWidget* control = outlets().Scan_ContentView != nullptr
                                       ? ztq::viewWithTag(outlets().Scan_ContentView,
                                                          kSelectControlTags[tag - kPageSelectAll])
                                       : nullptr) {
                // Passes the scanning screen's own control as the sender, so the menu and the
                // control take the same path.
                cntlr().changeMultiSelectScanImage(control);
            }
            break;
        case kPagePrevious:
        case kPageFollowing: {
            // The target is a position counted before the page is taken out. One step back is
            // index - 1, but one step on is index + 2: page 1 of four aims at 3, which becomes 2
            // once the page has left its place.
            const int target = tag == kPagePrevious ? index - 1 : index + 2;
            // Stops the two ends: the first page would aim at -1, the last of four at 5.
            if (index < 0 || index >= count || target < 0 || target > count) {
                break;
            }
            moveItemsAtIndexes(strip, {static_cast<std::size_t>(index)}, static_cast<std::size_t>(target));
            strip->reloadData();
            break;
        }
        case kPageDelete:
            if (index >= 0 && index < count) {
                // The clicked index just proves that the menu belongs to a page. What goes is the
                // strip's whole selection.
                removeItemsAtIndexes(strip, strip->selectionIndexes());
                strip->reloadData();
            }
            break;
        default:
            break;
    }
}

void AppMainCntlrIBView::removePages(const ztq::IndexSet& indexes) {
    ImageIBView* strip = outlets().Scan_PreImage_IBView;
    if (strip == nullptr || indexes.empty()) {
        return;
    }
    // Asked before the lock is taken, so the page list is not held while the user makes up their
    // mind.
    if (VU_Message::showPanel("Confirm", "Cnfm_ScanCancelToMainYesOrNo", "", "OK", "Cancel", "",
                              kInformationalAlertStyle, 0, true) != kPanelFirstButton) {
        return;
    }
    {
        std::lock_guard lock(cntlr().imageInfoLock());
        if (auto& pages = cntlr().imageInfoModel_List()) {
            // The files are deleted while the indexes still fit the list; the entries go
            // afterwards in one step. A null entry has no files.
            for (std::size_t i : indexes) {
                if (i < pages->size() && (*pages)[i]) {
                    removeFile((*pages)[i]->imgInfo_TmpImagePath());
                    removeFile((*pages)[i]->imgInfo_DstImagePath());
                }
            }
            removeFrom(*pages, indexes);
        }
    }
    // The strip's items run parallel to the page records, so the same indexes must leave both
    // lists.
    auto& items = cntlr().preImageModel_List();
    if (items) {
        removeFrom(*items, indexes);
    }
    // The shown page's new index, or -1 when it went, so that the selection handler below
    // builds the preview afresh rather than keep a page whose files are gone.
    const int shown = cntlr().preDisplayIndex();
    int shownNow = -1;
    if (shown >= 0 && !indexes.contains(static_cast<std::size_t>(shown))) {
        // Moves down by the number of removed pages before it: with page 4 shown and {1, 2}
        // removed, it is now at 2.
        shownNow =
            shown - static_cast<int>(std::count_if(indexes.begin(), indexes.end(), [shown](std::size_t i) {
                return i < static_cast<std::size_t>(shown);
            }));
    }
    cntlr().setPreDisplayIndex(shownNow);

    const std::size_t remaining = items ? items->size() : 0;
    // Reloading and selecting would each report a selection change halfway through. The flag holds
    // those reports back, and the handler is called once below, when lists, shown index and
    // selection agree.
    mIsSettingSelection = true;
    strip->reloadData();
    if (remaining > 0) {
        // The last remaining page is selected. The handler then rebuilds the preview unless that
        // page is the one already shown.
        strip->setSelectionIndexes({remaining - 1}, false);
    }
    mIsSettingSelection = false;
    strip->viewport()->update();
    if (remaining > 0) {
        imageBrowserSelectionDidChange();
        return;
    }
    // With no page left there is no selection to handle, so the remembered one and the preview are
    // emptied here.
    mBeforeIndexSet.clear();
    if (MainWindowServices* window = AppMainCntlr::mainWindow()) {
        window->setPreviewImage(QImage());
        window->updatePageDisplay();
        window->updateControls();
    }
}

bool AppMainCntlrIBView::movePages(const ztq::IndexSet& indexes, std::size_t destination) {
    {
        std::lock_guard lock(cntlr().imageInfoLock());
        if (auto& pages = cntlr().imageInfoModel_List()) {
            const int shown = cntlr().preDisplayIndex();
            // Remembers the page itself, since its index may change whether it is moved or just
            // passed over by others.
            const std::shared_ptr<ImageInfoModel> shownPage =
                shown >= 0 && static_cast<std::size_t>(shown) < pages->size()
                    ? (*pages)[static_cast<std::size_t>(shown)]
                    : nullptr;
            moveWithin(*pages, indexes, destination);
            if (shownPage) {
                // moveWithin puts back all that it takes out, so the page is found again. The
                // preview stays as it is; only its index is corrected.
                const auto at = std::find(pages->begin(), pages->end(), shownPage);
                cntlr().setPreDisplayIndex(static_cast<int>(at - pages->begin()));
            }
        }
    }
    if (auto& items = cntlr().preImageModel_List()) {
        // Same arguments as for the page records, which keeps the two lists in step.
        moveWithin(*items, indexes, destination);
    }
    if (MainWindowServices* window = AppMainCntlr::mainWindow()) {
        window->updatePageDisplay();
    }
    return true;
}

// Changes the order in the lists and leaves the reload to the caller, as the page menu's handler
// does. A view that is neither a grid nor the page strip gets false.
bool AppMainCntlrIBView::moveItemsAtIndexes(ztq::ImageBrowserView* view, const ztq::IndexSet& indexes,
                                            std::size_t destination) {
    AppModel& doc = *cntlr().appModel();
    switch (panelTypeOf(view)) {
        case 0:
            moveWithin(doc.inputModel_List(), indexes, destination);
            return true;
        case 1:
            moveWithin(doc.outputModel_List(), indexes, destination);
            return true;
        case 2:
            moveWithin(doc.jobModel_List(), indexes, destination);
            return true;
        default:
            break;
    }
    return view != nullptr && view == outlets().Scan_PreImage_IBView && movePages(indexes, destination);
}

void AppMainCntlrIBView::imageBrowserSelectionDidChange() {
    ImageIBView* strip = outlets().Scan_PreImage_IBView;
    if (strip == nullptr) {
        return;
    }
    // For selections made by code: the highest selected page is shown, without asking which one is
    // new.
    pageSelectionDidChange(*strip, false);
}

void AppMainCntlrIBView::pageSelectionDidChange(ImageIBView& strip, bool byBrowser) {
    const ztq::IndexSet current = strip.selectionIndexes();
    const int state = cntlr().appState();
    // During these states the preview is left alone and just the last line takes effect, so that
    // the next change is compared with the right selection.
    if (std::find(std::begin(kScanStates), std::end(kScanStates), state) == std::end(kScanStates)) {
        ztq::IndexSet considered = current;
        // When the user adds to a selection, the page just added is the one to show. Going from
        // {4} to {2, 4}, the difference is {2} and page 2 is shown, where the highest of the whole
        // selection would have stayed at 4.
        if (byBrowser && !mBeforeIndexSet.empty() && current.size() > mBeforeIndexSet.size()) {
            considered.clear();
            std::set_difference(current.begin(), current.end(), mBeforeIndexSet.begin(),
                                mBeforeIndexSet.end(), std::inserter(considered, considered.end()));
        }
        // The highest index of those considered, or -1 when nothing is selected.
        const int index = considered.empty() ? -1 : static_cast<int>(*considered.rbegin());
        MainWindowServices* window = AppMainCntlr::mainWindow();
        OutputServices* out = AppMainCntlr::output();
        // Only a change of page touches the preview. Editing is reverted while preDisplayIndex
        // still names the page being left, and the new index is set before the preview is built.
        if (index != cntlr().preDisplayIndex()) {
            if (out != nullptr) {
                out->revertEditingImage();
            }
            cntlr().setPreDisplayIndex(index);
            cntlr().changeScale(nullptr);
            if (window != nullptr) {
                window->createPreviewImage(index, true);
            }
            // If editing is still on after the switch, it is started again for the new page.
            if (out != nullptr && out->isEditingImage() && mActions.restartEditImage) {
                mActions.restartEditImage();
            }
        }
        if (window != nullptr) {
            window->updatePageDisplay();
            window->updateControls();
        }
    }
    // Kept in every state, whether or not the preview changed.
    mBeforeIndexSet = current;
}

// ------------------------------------------------------------------ drag and drop

std::size_t AppMainCntlrIBView::writeItemsAtIndexes(ztq::ImageBrowserView* view,
                                                    const ztq::IndexSet& /*indexes*/, QMimeData* data) {
    const int type = panelTypeOf(view);
    // Drags start from the three grids and the page strip; for other views 0 says that nothing was
    // written.
    if (data == nullptr || (type < 0 && (view == nullptr || view != outlets().Scan_PreImage_IBView))) {
        return 0;
    }
    // The marker names the browser the drag came from, not the items, so one entry is written
    // however many are dragged.
    const QString marker = type >= 0 ? QStringLiteral("PanelType_%1").arg(type) : QString(kPageMarker);
    data->setData(kPanelTypeMimeType, marker.toUtf8());
    return 1;
}

// The counterpart of writeItemsAtIndexes: turns the marker back into the browser the drag started
// from. Data without the marker, such as a file from another program, gives null.
ztq::ImageBrowserView* AppMainCntlrIBView::browserOfMarker(const ztq::DraggingInfo& info) const {
    if (info.data == nullptr || !info.data->hasFormat(kPanelTypeMimeType)) {
        return nullptr;
    }
    const QString marker = QString::fromUtf8(info.data->data(kPanelTypeMimeType));
    if (marker == kPageMarker) {
        return outlets().Scan_PreImage_IBView;
    }
    for (int type = 0; type < 3; ++type) {
        if (marker == QStringLiteral("PanelType_%1").arg(type)) {
            return grid(type);
        }
    }
    return nullptr;
}

Qt::DropAction AppMainCntlrIBView::answerDrag(const ztq::DraggingInfo& info) const {
    // The target is the browser the drag came from, so items can be reordered within their own
    // grid or strip but not dropped on another.
    const ztq::ImageBrowserView* target = browserOfMarker(info);
    if (target == nullptr || info.destination == nullptr) {
        return Qt::IgnoreAction;
    }
    const QWidget* window = info.destination->window();
    // mapTo needs the target to lie inside this window, and a drag into another window is refused
    // anyway.
    if (target->window() != window) {
        return Qt::IgnoreAction;
    }
    // Logical coordinates of the window, as the location is given.
    const QRectF area(QPointF(target->mapTo(window, QPoint(0, 0))), QSizeF(target->size()));
    return area.contains(info.windowLocation) ? Qt::MoveAction : Qt::IgnoreAction;
}

Qt::DropAction AppMainCntlrIBView::draggingEntered(const ztq::DraggingInfo& info) {
    return answerDrag(info);
}

Qt::DropAction AppMainCntlrIBView::draggingUpdated(const ztq::DraggingInfo& info) {
    return answerDrag(info);
}

void AppMainCntlrIBView::draggingEnded(const ztq::DraggingInfo& info) {
    // Comes into play for drags of our own that end while another application is in front: the
    // window that was dragged over is then brought forward.
    if (browserOfMarker(info) == nullptr || info.destination == nullptr ||
        QGuiApplication::applicationState() == Qt::ApplicationActive) {
        return;
    }
    ztq::VuWindow::makeKeyAndOrderFront(info.destination->window());
}

// ------------------------------------------------------------------ tool tips

QString AppMainCntlrIBView::stringForToolTip(const PanelModel* panel) const {
    std::string text;
    // The kind of panel is found by its real class. Null fails all three casts and gives an empty
    // text.
    if (const auto* input = dynamic_cast<const InputModel*>(panel)) {
        text = inputToolTip(*input);
    } else if (const auto* output = dynamic_cast<const OutputModel*>(panel)) {
        if (output->isValidPlugin()) {
            text = pluginTitle(output->pluginID());
            // The file type is added if the plug-in says that it shows that setting. For saving to
            // a folder, below, it is always part of the text.
            if (showsFileType(output->pluginID())) {
                text += "\n" + output->dispFileFormatType();
            }
        } else {
            text = saveFolderOf(*output) + "\n" + output->dispFileFormatType();
        }
    } else if (const auto* job = dynamic_cast<const JobModel*>(panel)) {
        const InputModelList& inputs = job->jobInputModel_List();
        if (!inputs.empty() && inputs.front()) {
            text = inputToolTip(*inputs.front());
        }
        const OutputModelList& outputs = job->jobOutputModel_List();
        const std::string title = QmkUtilsMethod::localizedString("OutputType_Title");
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (!outputs[i]) {
                continue;
            }
            const std::string name = outputs[i]->isValidPlugin()
                                         ? pluginTitle(outputs[i]->pluginID())
                                         : QmkUtilsMethod::localizedString("OutputType_ToFile");
            // One line per output, numbered when there are several: a single output reads as
            // title, colon, name, while two read title1 and title2. The number is the place in the
            // job, so a null entry leaves a gap.
            text += "\n" + title + (outputs.size() == 1 ? std::string() : std::to_string(i + 1)) + ":" + name;
        }
    }
    return QString::fromStdString(text);
}

std::vector<int> AppMainCntlrIBView::pageStripSelectionIndexes() const {
    std::vector<int> indexes;
    if (const ImageIBView* strip = outlets().Scan_PreImage_IBView) {
        for (std::size_t i : strip->selectionIndexes()) {
            indexes.push_back(static_cast<int>(i));
        }
    }
    return indexes;
}

void AppMainCntlrIBView::setPageStripSelectionIndexes(const std::vector<int>& indexes) {
    ImageIBView* strip = outlets().Scan_PreImage_IBView;
    if (strip == nullptr) {
        return;
    }
    ztq::IndexSet set;
    for (int i : indexes) {
        // A negative index would turn into a huge unsigned one, so it is dropped. A list of
        // nothing but -1 therefore clears the selection.
        if (i >= 0) {
            set.insert(static_cast<std::size_t>(i));
        }
    }
    strip->setSelectionIndexes(set, false);
}

int AppMainCntlrIBView::panelTypeOf(const ztq::ImageBrowserView* view) const {
    // An outlet may be null as well, and a null view would then be taken for that grid.
    if (view == nullptr) {
        return -1;
    }
    if (view == outlets().InputPanel_IBView) {
        return 0;
    }
    if (view == outlets().OutputPanel_IBView) {
        return 1;
    }
    if (view == outlets().JobPanel_IBView) {
        return 2;
    }
    return -1;
}

// The single place where an index into a panel list is checked. Null covers an unknown type, an
// index past the end and an empty entry, so callers need just one test.
std::shared_ptr<PanelModel> AppMainCntlrIBView::panelAt(int panelType, std::size_t index) const {
    const AppModel& doc = *cntlr().appModel();
    const auto pick = [index](const auto& list) -> std::shared_ptr<PanelModel> {
        return index < list.size() ? list[index] : nullptr;
    };
    switch (panelType) {
        case 0:
            return pick(doc.inputModel_List());
        case 1:
            return pick(doc.outputModel_List());
        case 2:
            return pick(doc.jobModel_List());
        default:
            return nullptr;
    }
}

std::size_t AppMainCntlrIBView::numberOfItemsInImageBrowser(ztq::ImageBrowserView* view) {
    const AppModel& doc = *cntlr().appModel();
    switch (panelTypeOf(view)) {
        case 0:
            return doc.inputModel_List().size();
        case 1:
            return doc.outputModel_List().size();
        case 2:
            return doc.jobModel_List().size();
        default:
            break;
    }
    const auto& list = cntlr().preImageModel_List();
    // The page list may not exist yet, which counts as no pages.
    return view == outlets().Scan_PreImage_IBView && list ? list->size() : 0;
}

// Wraps the model in a new item for each request. The item shares the model, so the browser shows
// the panel's present state and nothing has to be copied back.
std::shared_ptr<ztq::ImageBrowserItem> AppMainCntlrIBView::itemAtIndex(ztq::ImageBrowserView* view,
                                                                       std::size_t index) {
    if (const int type = panelTypeOf(view); type >= 0) {
        std::shared_ptr<PanelModel> panel = panelAt(type, index);
        return panel ? std::make_shared<ztq::PanelItem>(std::move(panel)) : nullptr;
    }
    const auto& list = cntlr().preImageModel_List();
    if (view != outlets().Scan_PreImage_IBView || !list || index >= list->size() || !(*list)[index]) {
        return nullptr;
    }
    const std::shared_ptr<PanelModel>& page = (*list)[index];
    // The title is the place in the strip counted from 1, written afresh at each request. After a
    // move or a removal, a reload is therefore enough to renumber the pages.
    page->setDispImageTitle(std::to_string(index + 1));
    return std::make_shared<ztq::PanelItem>(page);
}

void AppMainCntlrIBView::imageBrowserSelectionDidChange(ztq::ImageBrowserView* view) {
    ImageIBView* strip = outlets().Scan_PreImage_IBView;
    // Selections that removePages sets itself are left out, because it calls the handler once it
    // has finished. Changes in the three grids have no effect here.
    if (view != nullptr && view == strip && !mIsSettingSelection) {
        pageSelectionDidChange(*strip, true);
    }
}

}  // namespace qmk
