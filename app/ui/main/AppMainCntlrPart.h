// The base of the controller's window members that later parts of the window bring, one
// class per concern: each holds the core's controller and the window's outlets, and the
// main window class (AppMainCntlrUI) owns one of each and hands them the core's calls.
//
//   AppMainCntlrAction    the panel setting window: opening, actions, checks, creation
//   AppMainCntlrIBView    the grids' data source, context menus and drag and drop
//   AppMainCntlrPreview   the page strip, the preview picture and the page counters
//
// Bodies that are still empty do nothing; they are the places those parts fill.
#pragma once

#include "MainOutlets.h"

namespace qmk {

class AppMainCntlr;
class ImageInfoModel;
class PanelModel;

class AppMainCntlrPart {
public:
    AppMainCntlrPart(AppMainCntlr& cntlr, MainOutlets& outlets) : mCntlr(cntlr), mOutlets(outlets) {}
    virtual ~AppMainCntlrPart() = default;
    AppMainCntlrPart(const AppMainCntlrPart&) = delete;
    AppMainCntlrPart& operator=(const AppMainCntlrPart&) = delete;

    AppMainCntlr& cntlr() const { return mCntlr; }
    MainOutlets& outlets() const { return mOutlets; }

private:
    AppMainCntlr& mCntlr;
    MainOutlets& mOutlets;
};

}  // namespace qmk
