/*
 * Builds the reset error from localized formats and files its two texts under separate userInfo
 * keys, so that a reader can fetch either one.
 */
#include "VuRiftPluginError.h"

#include "FrameRules.h"
#include "VuSendriftPluginFunc.h"

VuPluginError VuRiftPluginError::needToResetDestination(const QString& collectionName) {
    auto text = [](const char* key) {
        return VuSendriftPluginFunc::localizedString(QString::fromLatin1(key));
    };
    const QString summary = ztq::frame::formatWithString(text("Err_NeedToReset"), text("Destination"));
    // If the summary is "Set the destination again." and the second format "Was: %@", Invoices
    // gives the summary, an empty line and "Was: Invoices".
    const QString full = summary + QStringLiteral("\n\n") +
                         ztq::frame::formatWithString(text("Err_ValueBeforeVersionUp"), collectionName);
    VuPluginError error;
    error.domain = QString::fromLatin1(kVuRiftPluginsErrorDomain);
    error.code = 0;
    error.userInfo.insert(QString::fromLatin1(kVuRiftPluginErrorMessageSummary), summary);
    error.userInfo.insert(QString::fromLatin1(kVuRiftPluginErrorMessageFull), full);
    return error;
}
