/*
 * Translates key codes and modifier bits through fixed tables without state. The two modifier
 * functions are inverses over the four listed modifiers and must be changed together.
 */
#include "uikit/KeyCodes.h"

namespace ztq {

Qt::Key qtKeyForKeyCode(int keyCode) {
    switch (keyCode) {
        case kKeyCodeSpace:
            return Qt::Key_Space;
        case kKeyCodeBackspace:
            return Qt::Key_Backspace;
        case kKeyCodeForwardDelete:
            return Qt::Key_Delete;
        case kKeyCodeTab:
            return Qt::Key_Tab;
        case kKeyCodeDownArrow:
            return Qt::Key_Down;
        case kKeyCodeUpArrow:
            return Qt::Key_Up;
        default:
            return Qt::Key_unknown;
    }
}

Qt::Key qtKeyForFunctionCharacter(char16_t c) {
    return c == kDeleteFunctionCharacter ? Qt::Key_Delete : Qt::Key_unknown;
}

// Each bit is tested on its own, so combinations survive and other bits are dropped:
// kCommandKeyMask | kShiftKeyMask gives ControlModifier | ShiftModifier, and modifierFlags turns
// that back into the same two masks.
Qt::KeyboardModifiers qtModifiers(unsigned flags) {
    Qt::KeyboardModifiers m;
    if (flags & kShiftKeyMask) {
        m |= Qt::ShiftModifier;
    }
    if (flags & kCommandKeyMask) {
        m |= Qt::ControlModifier;
    }
    if (flags & kAlternateKeyMask) {
        m |= Qt::AltModifier;
    }
    if (flags & kControlKeyMask) {
        m |= Qt::MetaModifier;
    }
    return m;
}

// A Qt modifier outside the four, such as KeypadModifier, leaves no bit in the result.
unsigned modifierFlags(Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (modifiers & Qt::ShiftModifier) {
        flags |= kShiftKeyMask;
    }
    if (modifiers & Qt::ControlModifier) {
        flags |= kCommandKeyMask;
    }
    if (modifiers & Qt::AltModifier) {
        flags |= kAlternateKeyMask;
    }
    if (modifiers & Qt::MetaModifier) {
        flags |= kControlKeyMask;
    }
    return flags;
}

}  // namespace ztq
