// The setting checker the principal class consults when it reads stored settings and
// when it builds a summary: the Google Drive plug-in's converts its earlier edition's
// settings (plugins/cloud); every other plug-in uses the stub, which recognises nothing
// and accepts every destination.
#pragma once

#include <QMap>
#include <QString>

#include <optional>

#include "foundation/PropertyList.h"

// An error with a domain, a code and texts under keys.
struct VuPluginError {
    QString domain;
    int code = 0;
    QMap<QString, QString> userInfo;
};

class VuSendriftSettingChecker {
public:
    virtual ~VuSendriftSettingChecker() = default;
    // `entry` is the plug-in's entry in "Plugins", null when there is none.
    virtual bool isOldSettings(const ztq::plist::Value* entry) const = 0;
    virtual std::optional<ztq::plist::Value> convertToNewSettings(const ztq::plist::Value* entry) const = 0;
    // `error`, when given, receives the reason of a NO (and stays as it is otherwise).
    virtual bool isValidDestination(const std::optional<QString>& path, VuPluginError* error) const = 0;
    virtual std::optional<QString> getSummaryMessageWithError(const VuPluginError& error) const = 0;
    virtual std::optional<QString> getFullMessageWithError(const VuPluginError& error) const = 0;
};

class VuSendriftStubSettingChecker final : public VuSendriftSettingChecker {
public:
    bool isOldSettings(const ztq::plist::Value*) const override { return false; }
    std::optional<ztq::plist::Value> convertToNewSettings(const ztq::plist::Value*) const override {
        return std::nullopt;
    }
    bool isValidDestination(const std::optional<QString>&, VuPluginError*) const override { return true; }
    std::optional<QString> getSummaryMessageWithError(const VuPluginError&) const override {
        return std::nullopt;
    }
    std::optional<QString> getFullMessageWithError(const VuPluginError&) const override {
        return std::nullopt;
    }
};
