// The item of a panel grid and of the page strip: the base of InputModel, OutputModel and
// JobModel.
//
//   PanelModel()         no display image or title, panel size type 1, unselected
//   copyWithZone()       a fresh instance that copies nothing: each panel class overrides it
//                        and starts from its own default instance, so every copy begins
//                        unselected, without display image and with panel size type 1
//   wholeModel, dispIcon none here; the panel classes answer theirs
//   dispTitle            the whole model's title, else the display image title;
//                        setDispTitle writes to the same place
//   imageUID             a new UUID on every call (the browser compares no identities)
//   loadLocalizedTitle   replaces each panel's title, a text key, by its text
#pragma once

#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace qmk {

class WholeModel;

class PanelModel {
public:
    PanelModel() = default;
    virtual ~PanelModel() = default;

    virtual std::shared_ptr<PanelModel> copyWithZone() const;

    bool isSelected() const { return mIsSelected; }
    void setIsSelected(bool selected) { mIsSelected = selected; }
    const QImage& dispImage() const { return mDispImage; }
    void setDispImage(QImage image) { mDispImage = std::move(image); }
    const std::string& dispImageTitle() const { return mDispImageTitle; }
    void setDispImageTitle(std::string title) { mDispImageTitle = std::move(title); }
    int panelSizeType() const { return mPanelSizeType; }
    void setPanelSizeType(int type) { mPanelSizeType = type; }

    virtual WholeModel* wholeModel() const { return nullptr; }
    virtual QImage dispIcon() const { return {}; }
    std::string dispTitle() const;
    void setDispTitle(std::string title);

    // What an image browser shows of the panel.
    static std::string imageUID();
    const QImage& imageRepresentation() const { return mDispImage; }
    std::string imageTitle() const { return dispTitle(); }

    // Each panel's title is taken as a key of the application's strings table and replaced
    // by its text; a key without text stays as it is.
    template <class Panel>
    static void loadLocalizedTitle(const std::vector<std::shared_ptr<Panel>>& panels) {
        for (const auto& panel : panels) {
            if (panel) {
                localizeTitle(*panel);
            }
        }
    }

protected:
    PanelModel(const PanelModel&) = default;
    PanelModel& operator=(const PanelModel&) = default;

private:
    static void localizeTitle(PanelModel& panel);

    QImage mDispImage;
    std::string mDispImageTitle;
    int mPanelSizeType = 1;
    bool mIsSelected = false;
};

}  // namespace qmk
