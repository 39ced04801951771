// The window code's key codes and modifier flags, mapped to Qt's. Command is Ctrl and
// Option is Alt on this desktop; the Control key is Qt's Meta.
#pragma once

#include <Qt>

namespace ztq {

// Virtual key codes the windows test for.
inline constexpr int kKeyCodeSpace = 49;
inline constexpr int kKeyCodeBackspace = 51;
inline constexpr int kKeyCodeForwardDelete = 117;
inline constexpr int kKeyCodeTab = 48;
inline constexpr int kKeyCodeDownArrow = 125;
inline constexpr int kKeyCodeUpArrow = 126;
// The character of the forward-delete function key.
inline constexpr char16_t kDeleteFunctionCharacter = 0xF728;

// Modifier flags.
inline constexpr unsigned kShiftKeyMask = 1u << 17;
inline constexpr unsigned kControlKeyMask = 1u << 18;
inline constexpr unsigned kAlternateKeyMask = 1u << 19;
inline constexpr unsigned kCommandKeyMask = 1u << 20;

// Qt::Key_unknown for a code not listed above.
Qt::Key qtKeyForKeyCode(int keyCode);
// Qt::Key_unknown for a character other than the delete function character.
Qt::Key qtKeyForFunctionCharacter(char16_t c);
Qt::KeyboardModifiers qtModifiers(unsigned flags);
unsigned modifierFlags(Qt::KeyboardModifiers modifiers);

}  // namespace ztq
