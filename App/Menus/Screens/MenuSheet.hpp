#pragma once

// A sheet that the settings panel presents over the main menu, made by the layer above the
// menus (the menus draw and drive it but do not know what it holds). It is made when the
// sheet opens and destroyed when it closes, so its state lives exactly as long as the sheet.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Menus/Kit/MenuNode.hpp"
#include "App/Model/AppModel.hpp"

namespace rf::menus {

class MenuSheet {
public:
    // One modal layer: the sheet itself, or a dialog over it.
    struct Layer {
        std::string name;
        Node root;
        float maxWidth = 0;
        // The sheet keeps one scale whatever it holds: the scale a content of `maxWidth` by
        // this would get (0: its own content's). A dialog over it takes the sheet's scale.
        float idealHeight = 0;
    };

    virtual ~MenuSheet() = default;
    // What shows now, bottom first.
    virtual std::vector<Layer> layers() = 0;
    // Escape or the controller's back button: true when the sheet took it itself (a dialog
    // closed); false closes the sheet.
    virtual bool back() = 0;
    // Whether what the sheet shows changed since `layers` was last called, for reasons the
    // app model's observers do not see.
    virtual bool needsUpdate() const = 0;
};

// Makes the sheet for the app model; `dismiss` closes it.
using MenuSheetMaker =
    std::function<std::unique_ptr<MenuSheet>(AppModel& app, std::function<void()> dismiss)>;

}  // namespace rf::menus
