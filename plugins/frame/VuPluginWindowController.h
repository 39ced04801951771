// What the plug-in's principal class asks of its sender (the cloud-folder, application,
// mail or printer sender):
//
//   VuPluginException               a named failure inside the plug-in
//   VuPluginWindowController        one controller, made for one call over one record
//   VuPluginWindowControllerClass   the sender's class members: record defaults and the
//                                   controller factory
//
// The sender's fixed answers (rename window, file types, what the host shows) are the
// bundle's constants (VuSendriftPluginConstants.h). Forms are compiled in, so `make`
// gives a controller for every record; it may give none only without a record, for the
// common settings of a sender that has none.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/PropertyList.h"

class QWidget;

inline constexpr char kNotFoundIDException[] = "NotFoundIDException";
inline constexpr char kFailCreateException[] = "FailCreateException";
inline constexpr char kFailExecuteOperationException[] = "FailExecuteOperationException";

// Thrown with a name and nothing else; every protocol operation turns it into its status.
class VuPluginException : public std::exception {
public:
    explicit VuPluginException(std::string name) : mName(std::move(name)) {}
    const std::string& name() const { return mName; }
    const char* what() const noexcept override { return mName.c_str(); }

private:
    std::string mName;
};

class VuPluginWindowController {
public:
    virtual ~VuPluginWindowController() = default;

    // One line naming the record's destination; none when there is nothing to show.
    virtual std::optional<QString> summaryString() = 0;
    // The plug-in-wide rename-window flag, handed in before and taken back after a call.
    virtual void setRenameWindowState(bool state) = 0;
    virtual bool getRenameWindowState() = 0;
    // The record's settings dialog, modal over the parent; edits the record in place.
    virtual int runModal(QWidget* parentWindow, bool isCheckInstall) = 0;
    // The common settings dialog; non-zero when the rename-window state is to be taken back.
    virtual int runModalPrefs(QWidget* parentWindow) = 0;
    // 0 or the sender's status (0x8ffc020a, 0x8ffc0200).
    virtual std::int32_t executeOperation(const QStringList& fileList, bool fileDelete,
                                          QWidget* parentWindow) = 0;
    virtual bool isSupportLinkButton() = 0;
    virtual QString linkLable() = 0;
    // 0, or 0x8ffc020e when there is no written folder.
    virtual std::int32_t clickedLink() = 0;
};

struct VuPluginWindowControllerClass {
    // Fills a new record (holding only its id) with the sender's defaults.
    std::function<void(ztq::plist::Dictionary& record)> setupData;
    // A controller over the live record, or with null the common settings' controller.
    std::function<std::unique_ptr<VuPluginWindowController>(ztq::plist::Dictionary* record)> make;
};
