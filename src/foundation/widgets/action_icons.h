#pragma once
// Pictures of the toolbar buttons. A button shows the desktop theme's icon of
// its action's standard name where the theme has one; otherwise a small
// picture drawn here that shows the action (a page turned to the right, a
// magnifier with a plus, four pages in a grid...), never a stock picture that
// means something else.
#include <QIcon>

namespace kavo {

enum class Picture {
    // Workspace actions.
    ScanPanel,     // a flatbed scanner
    ImagePanel,    // a page with a brush
    Finish,        // a green tick
    Remark,        // a note with a pencil
    DeleteBatch,   // a stack of pages with a red cross
    ImportFolder,  // a folder with an arrow into it
    ImportPages,   // a page with an arrow into it
    ClearPages,    // a folder struck through in red
    Split,         // scissors over a stack of pages
    SplitCheck,    // a magnifier over a stack of pages
    AppendPages,   // pages with a green plus after them
    InsertPages,   // a page pushed between two pages
    MovePage,      // a page with arrows up and down
    MoveToEntry,   // a page with an arrow into a folder
    DeletePage,    // a page with a red cross
    Exit,          // a door with an arrow out
    // Page view actions.
    PreviousPage,  // an arrow to the left
    NextPage,      // an arrow to the right
    ZoomIn,        // a magnifier with a plus
    ZoomOut,       // a magnifier with a minus
    FitWidth,      // a page between two arrows across it
    FitPage,       // a page inside four corners
    TurnLeft,      // a page and an arrow turning to the left
    TurnRight,     // a page and an arrow turning to the right
    Pointer,       // a mouse pointer
    Hand,          // an open hand
    Magnifier,     // a round lens over the page with a pointer
    ZoomInTool,    // a magnifier with a plus and a pointer
    ZoomOutTool,   // a magnifier with a minus and a pointer
    ZoomAreaTool,  // a dashed area with a magnifier
    OnePage,       // one page
    TwoPages,      // two pages side by side
    FourPages,     // four pages in two rows
    EightPages,    // eight pages in two rows
};

// The theme's icon of that name (none when the name is empty), else the
// picture drawn here.
QIcon actionIcon(const char* themeName, Picture picture);

// The picture drawn here, at 16, 24 and 32 pixels.
QIcon drawnIcon(Picture picture);

}  // namespace kavo
