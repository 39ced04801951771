// A stand-in for the text-orientation engine: answers as told and records the calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/TextImageDirection.h"

namespace ztq::test {

// Answers as told and records the calls in order.
class FakeEngine : public Vum::Rastro::ITextDirectionEngine {
public:
    int changePath(const char* path) override {
        calls.push_back(std::string("changepath ") + path);
        return changePathAnswer;
    }
    int modeSet(int mode, uint32_t lang, uint32_t codepage) override {
        calls.push_back("exmodeset " + std::to_string(mode) + " " + std::to_string(lang) + " " +
                        std::to_string(codepage));
        return modeSetAnswer;
    }
    int open(const char* path, int kind, int flags) override {
        // A null path is recorded as 0, so a call with null, 2 and 0 reads "exopen 0 2 0".
        calls.push_back(std::string("exopen ") + (path == nullptr ? "0" : path) + " " + std::to_string(kind) +
                        " " + std::to_string(flags));
        return openAnswer;
    }
    int detect(const QLMCPAGE* page, int32_t* degrees, double* radians) override {
        calls.push_back("spdetect");
        // Holds the record of the latest call only; page must not be null, even when no angle is
        // written.
        block = *page;
        // When off, the caller's two outputs keep their earlier values while detectAnswer is still
        // returned, so a test can combine any result code with untouched angles.
        if (writeAngle) {
            *degrees = degreesOut;
            *radians = radiansOut;
        }
        return detectAnswer;
    }
    int close(int flags) override {
        calls.push_back("exclose " + std::to_string(flags));
        return closeAnswer;
    }

    // One list for all methods, so the order between different calls can be checked as well as
    // their arguments.
    std::vector<std::string> calls;
    QLMCPAGE block{};
    // Each answer is returned on every call of its method until the test changes it.
    int changePathAnswer = 0, modeSetAnswer = 0, openAnswer = 0, detectAnswer = 0, closeAnswer = 0;
    bool writeAngle = true;
    int32_t degreesOut = 0;
    double radiansOut = 0;
};

}  // namespace ztq::test
