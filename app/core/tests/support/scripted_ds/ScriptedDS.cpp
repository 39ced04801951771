// A data source for the application's tests, driven by a script and recording every
// triplet it receives. Built into the bundle ScriptedDS.ds/Contents/bin/ScriptedDS.ds; the
// script is the bundle's Contents/Resources/Script.txt, read when the source is first
// asked its identity, again when its text has changed, and on ScriptedDS_Reload. The test side is
// ScriptedSource.h, which also documents the script's lines.
//
//   script        parse: identity, results, capabilities, callbacks, pass-through replies,
//                 the image, its pages and strips
//   triplets      DS_Entry: identity, entry point, open and close, user interface,
//                 capabilities, status, device event, pass-through, transfers
//   exports       ScriptedDS_Log, ScriptedDS_ClearLog, ScriptedDS_Reload, ScriptedDS_Fire
//
// Callbacks go through the manager's entry point (the source announces DF_DS2), with no
// lock held, so the application may call the source again from inside them.
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "twain/TWAIN.h"

// C linkage keeps the names unmangled so that they can be looked up by plain name, and default
// visibility exports them even if the build hides symbols.
#define SCRIPTED_DS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The tables work in both directions: nameOf writes the names to the log and codeOf reads them
// from the script.
struct NamedCode {
    const char* name;
    TW_UINT16 code;
};

constexpr NamedCode kDats[] = {
    {"CAPABILITY", DAT_CAPABILITY},
    {"IDENTITY", DAT_IDENTITY},
    {"PENDINGXFERS", DAT_PENDINGXFERS},
    {"SETUPMEMXFER", DAT_SETUPMEMXFER},
    {"STATUS", DAT_STATUS},
    {"USERINTERFACE", DAT_USERINTERFACE},
    {"DEVICEEVENT", DAT_DEVICEEVENT},
    {"PASSTHRU", DAT_PASSTHRU},
    {"IMAGEINFO", DAT_IMAGEINFO},
    {"IMAGELAYOUT", DAT_IMAGELAYOUT},
    {"IMAGEMEMXFER", DAT_IMAGEMEMXFER},
    {"ENTRYPOINT", DAT_ENTRYPOINT},
    {"CALLBACK", DAT_CALLBACK},
    {"SETUPFILEXFER", DAT_SETUPFILEXFER},
    {"IMAGEFILEXFER", DAT_IMAGEFILEXFER},
};
constexpr NamedCode kMsgs[] = {
    {"GET", MSG_GET},
    {"GETCURRENT", MSG_GETCURRENT},
    {"GETDEFAULT", MSG_GETDEFAULT},
    {"SET", MSG_SET},
    {"RESET", MSG_RESET},
    {"QUERYSUPPORT", MSG_QUERYSUPPORT},
    {"OPENDS", MSG_OPENDS},
    {"CLOSEDS", MSG_CLOSEDS},
    {"DISABLEDS", MSG_DISABLEDS},
    {"ENABLEDS", MSG_ENABLEDS},
    {"ENABLEDSUIONLY", MSG_ENABLEDSUIONLY},
    {"ENDXFER", MSG_ENDXFER},
    {"PASSTHRU", MSG_PASSTHRU},
    {"XFERREADY", MSG_XFERREADY},
    {"CLOSEDSREQ", MSG_CLOSEDSREQ},
    {"CLOSEDSOK", MSG_CLOSEDSOK},
    {"DEVICEEVENT", MSG_DEVICEEVENT},
};

// Falls back to the code in hexadecimal when the table has no name for it. Such a text, for
// example "0x8001", takes six characters and the terminator, so it fits the eight bytes.
template <std::size_t N>
std::string nameOf(const NamedCode (&table)[N], TW_UINT16 code) {
    for (const auto& entry : table) {
        if (entry.code == code) {
            return entry.name;
        }
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%04x", code);
    return hex;
}

// Tries an exact, case-sensitive name first, then a number in strtoul's base 0, so 0x0101 and 257
// mean the same. The whole text must be a number: "0x10z" gives nullopt. Values above 16 bits lose
// their high bits.
template <std::size_t N>
std::optional<TW_UINT16> codeOf(const NamedCode (&table)[N], const std::string& name) {
    for (const auto& entry : table) {
        if (name == entry.name) {
            return entry.code;
        }
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(name.c_str(), &end, 0);
    if (end == name.c_str() || *end != '\0') {
        return std::nullopt;
    }
    return static_cast<TW_UINT16>(value);
}

// Lenient, unlike codeOf: text that does not start with a number gives 0, and trailing characters
// are ignored.
unsigned long number(const std::string& text) {
    return std::strtoul(text.c_str(), nullptr, 0);
}

std::string hex(const void* data, std::size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char b = static_cast<const unsigned char*>(data)[i];
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::vector<unsigned char> unhex(const std::string& text) {
    std::vector<unsigned char> out;
    // Works on digit pairs, so an odd last digit is dropped: "abc" becomes the single byte 0xab.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<unsigned char>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return out;
}

// A four-character code as its characters ('AbRq'), first character in the high byte.
std::string codeText(TW_UINT32 code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

// Inverse of codeText for printable codes: 'AbRq' becomes 0x41625271. Short text is padded with
// spaces, so "AB" is 0x41422020, and characters after the fourth are ignored.
TW_UINT32 codeWord(const std::string& text) {
    TW_UINT32 word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        word = (word << 8) | static_cast<unsigned char>(i < text.size() ? text[i] : ' ');
    }
    return word;
}

// Builds 16.16 fixed point from one rounded 32-bit number, so a rounding carry reaches Whole by
// itself. 300.5 gives Whole 300 and Frac 32768; -1.5 gives Whole -2 and Frac 32768, because Frac
// counts upwards from Whole. The value must fit a signed 16-bit whole part.
TW_FIX32 toFix32(double value) {
    const auto n = static_cast<std::int32_t>(std::lround(value * 65536.0));
    TW_FIX32 fix{};
    fix.Whole = static_cast<TW_INT16>(n >> 16);
    fix.Frac = static_cast<TW_UINT16>(n & 0xFFFF);
    return fix;
}

// ---------------------------------------------------------------------------------------
// The script

struct Result {
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    TW_UINT16 rc = 0;
    // The condition code that a later status request reports. It takes effect when rc is neither
    // success nor check-status, and a script line may replace this default.
    TW_UINT16 cc = TWCC_OPERATIONERROR;
    // An empty cap or command matches any request; a set one must equal that of the triplet.
    std::optional<TW_UINT16> cap;
    std::optional<TW_UINT32> command;
    // Such a line is removed at its first match, so later triplets move on to the other lines or
    // the normal answer.
    bool once = false;
};

// Both parseValue and setCapability keep at least four bytes, the room a small item takes in a
// one-value container.
struct Value {
    TW_UINT16 type = 0;
    std::vector<unsigned char> bytes;  // the item as it sits in a one-value container
};

// A callback to send once the triplet dat/msg has succeeded; event matters when message is a
// device event.
struct Trigger {
    TW_UINT16 dat = 0;
    TW_UINT16 msg = 0;
    TW_UINT16 message = 0;
    TW_UINT32 event = 0;
};

struct Reply {
    std::vector<unsigned char> bytes;
    bool asHandle = false;  // a manager block {u32 length, bytes} placed in a pointer slot
};

// One scripted answer to a memory transfer. The optional numbers replace what is reported to the
// application; an empty one lets the real number through.
struct Strip {
    TW_UINT16 rc = TWRC_SUCCESS;
    std::optional<TW_UINT32> rows, bytesPerRow, bytesWritten, yOffset;
};

struct Script {
    TW_IDENTITY identity{};
    std::vector<Result> results;
    std::map<TW_UINT16, Value> caps;
    std::map<TW_UINT16, std::string> replyForms;  // "enum", "short"
    std::vector<Trigger> triggers;
    std::map<TW_UINT32, Reply> passThru;
    TW_INT32 width = 100, length = 50;
    TW_INT16 bitsPerPixel = 8, pixelType = TWPT_GRAY;
    double xRes = 300, yRes = 300;
    TW_UINT16 pages = 1;
    // Smallest, largest and preferred buffer size in bytes: 4096, 1048576 and 65536.
    TW_SETUPMEMXFER memXfer{4096, 1u << 20, 65536};
    std::vector<Strip> strips;
};

TW_IDENTITY defaultIdentity() {
    TW_IDENTITY id{};
    id.Version.MajorNum = 1;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    std::snprintf(id.Version.Info, sizeof id.Version.Info, "scripted");
    id.ProtocolMajor = TWON_PROTOCOLMAJOR;
    id.ProtocolMinor = TWON_PROTOCOLMINOR;
    // DF_DS2 makes a TWAIN 2 manager send its entry points; without them the source has no
    // DSM_MemAllocate for its replies and no DSM_Entry for callbacks.
    id.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_DS2;
    std::snprintf(id.Manufacturer, sizeof id.Manufacturer, "Scripted Maker");
    std::snprintf(id.ProductFamily, sizeof id.ProductFamily, "Scripted Family");
    std::snprintf(id.ProductName, sizeof id.ProductName, "Scripted Source");
    return id;
}

void setText(TW_STR32& field, const std::string& text) {
    std::memset(field, 0, sizeof field);
    // The field is a reference to the whole array, so sizeof gives its full size. One byte is held
    // back, so longer text is cut and the field still ends in a zero.
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// Turns script text into item bytes: raw bytes after "hex:", characters for the string types,
// fixed point for TWTY_FIX32, otherwise an integer. A type with several parts, such as a frame,
// needs the hex form, since a number fills just the first four bytes.
Value parseValue(TW_UINT16 type, const std::string& text) {
    Value v;
    v.type = type;
    const TW_UINT32 size = TWItemSize(type);
    if (text.rfind("hex:", 0) == 0) {
        v.bytes = unhex(text.substr(4));
    } else if (type == TWTY_STR32 || type == TWTY_STR64 || type == TWTY_STR128 || type == TWTY_STR255) {
        v.bytes.assign(text.begin(), text.end());
    } else if (type == TWTY_FIX32) {
        TW_FIX32 fix = toFix32(std::strtod(text.c_str(), nullptr));
        v.bytes.resize(4);
        std::memcpy(v.bytes.data(), &fix, 4);
    } else {
        // Small integers are stored as a full 32-bit word: 300 becomes 2c 01 00 00 on a
        // little-endian machine, where a 16-bit reader finds it in the first two bytes.
        const auto word = static_cast<TW_UINT32>(std::strtol(text.c_str(), nullptr, 0));
        v.bytes.resize(4);
        std::memcpy(v.bytes.data(), &word, 4);
    }
    // Pads with zeros or cuts to the size of the type, with four bytes as the minimum.
    v.bytes.resize(std::max<std::size_t>(size > 4 ? size : 4, 4), 0);
    return v;
}

// Lines "word arguments..."; '#' starts a comment line. Unknown lines are ignored.
Script parse(const std::string& text) {
    // Starts from the defaults, so an empty script still gives an identity and an image. Repeated
    // lines for the same setting, capability or command replace each other, while result, once, on
    // and strip lines add up in order.
    Script s;
    s.identity = defaultIdentity();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#') {
            continue;
        }
        std::vector<std::string> args;
        for (std::string a; in >> a;) {
            args.push_back(a);
        }
        // The text after the first word with its inner spaces kept, which args would lose:
        // "product My Scanner" yields "My Scanner". When nothing follows, find_first_not_of
        // returns npos and erase empties the string.
        std::string rest = line.substr(std::min(line.size(), line.find(word) + word.size()));
        rest.erase(0, rest.find_first_not_of(" \t"));
        if (word == "manufacturer") {
            setText(s.identity.Manufacturer, rest);
        } else if (word == "family") {
            setText(s.identity.ProductFamily, rest);
        } else if (word == "product") {
            setText(s.identity.ProductName, rest);
        } else if ((word == "result" || word == "once") && args.size() >= 3) {
            Result r;
            // A name that is neither in the table nor a number becomes code 0, and the line is
            // kept.
            r.dat = codeOf(kDats, args[0]).value_or(0);
            r.msg = codeOf(kMsgs, args[1]).value_or(0);
            r.rc = static_cast<TW_UINT16>(number(args[2]));
            r.once = word == "once";
            // The extras may come in any order; one without a prefix is the condition code.
            for (std::size_t i = 3; i < args.size(); ++i) {
                if (args[i].rfind("cap=", 0) == 0) {
                    r.cap = static_cast<TW_UINT16>(number(args[i].substr(4)));
                } else if (args[i].rfind("cmd=", 0) == 0) {
                    r.command = codeWord(args[i].substr(4));
                } else {
                    r.cc = static_cast<TW_UINT16>(number(args[i]));
                }
            }
            s.results.push_back(r);
        } else if (word == "cap" && args.size() >= 3) {
            const auto cap = static_cast<TW_UINT16>(number(args[0]));
            const auto type = static_cast<TW_UINT16>(number(args[1]));
            // The search for the type starts behind the capability, so it cannot match digits
            // inside it: in "0x1006 6 2" it finds the 6 at position 7, and the value is "2".
            const std::size_t at = rest.find(args[1], rest.find(args[0]) + args[0].size()) + args[1].size();
            std::string value = rest.substr(std::min(rest.size(), at));
            value.erase(0, value.find_first_not_of(" \t"));
            s.caps[cap] = parseValue(type, value);
        } else if (word == "reply" && args.size() >= 2) {
            s.replyForms[static_cast<TW_UINT16>(number(args[0]))] = args[1];
        } else if (word == "on" && args.size() >= 3) {
            Trigger t;
            t.dat = codeOf(kDats, args[0]).value_or(0);
            t.msg = codeOf(kMsgs, args[1]).value_or(0);
            t.message = codeOf(kMsgs, args[2]).value_or(0);
            t.event = args.size() > 3 ? static_cast<TW_UINT32>(number(args[3])) : 0;
            s.triggers.push_back(t);
        } else if (word == "passthru" && !args.empty()) {
            Reply reply;
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "handle") {
                    reply.asHandle = true;
                } else {
                    // The prefix is optional here, and the last byte argument wins.
                    reply.bytes = unhex(args[i].rfind("hex:", 0) == 0 ? args[i].substr(4) : args[i]);
                }
            }
            s.passThru[codeWord(args[0])] = reply;
        } else if (word == "image" && args.size() >= 5) {
            s.width = static_cast<TW_INT32>(number(args[0]));
            s.length = static_cast<TW_INT32>(number(args[1]));
            s.bitsPerPixel = static_cast<TW_INT16>(number(args[2]));
            s.pixelType = static_cast<TW_INT16>(number(args[3]));
            s.xRes = std::strtod(args[4].c_str(), nullptr);
            s.yRes = args.size() > 5 ? std::strtod(args[5].c_str(), nullptr) : s.xRes;
        } else if (word == "pages" && !args.empty()) {
            s.pages = static_cast<TW_UINT16>(number(args[0]));
        } else if (word == "memxfer" && args.size() >= 3) {
            s.memXfer = {static_cast<TW_UINT32>(number(args[0])), static_cast<TW_UINT32>(number(args[1])),
                         static_cast<TW_UINT32>(number(args[2]))};
        } else if (word == "strip" && !args.empty()) {
            Strip strip;
            strip.rc = static_cast<TW_UINT16>(number(args[0]));
            for (std::size_t i = 1; i < args.size(); ++i) {
                const std::string& a = args[i];
                const std::size_t eq = a.find('=');
                if (eq == std::string::npos) {
                    continue;
                }
                const auto v = static_cast<TW_UINT32>(number(a.substr(eq + 1)));
                const std::string key = a.substr(0, eq);
                if (key == "rows") {
                    strip.rows = v;
                } else if (key == "bpr") {
                    strip.bytesPerRow = v;
                } else if (key == "written") {
                    strip.bytesWritten = v;
                } else if (key == "yoff") {
                    strip.yOffset = v;
                }
            }
            s.strips.push_back(strip);
        }
    }
    return s;
}

// ---------------------------------------------------------------------------------------
// The source's state

struct Source {
    // Guards everything below. It is not recursive, so the helpers that take a Source& expect it
    // to be held and must not lock it again.
    std::mutex mutex;
    Script script;
    bool loaded = false;
    // The id the manager assigned, needed to name this source in callbacks.
    TW_UINT32 id = 0;
    // All null until the manager sends DAT_ENTRYPOINT.
    TW_ENTRYPOINT entry{};
    bool open = false;
    bool enabled = false;
    // The condition code of the last failure, kept for the application's status request.
    TW_UINT16 condition = TWCC_SUCCESS;
    TW_UINT32 event = 0;
    // The live values. MSG_SET changes them here, while script.caps keeps the defaults that
    // MSG_RESET and MSG_GETDEFAULT go back to.
    std::map<TW_UINT16, Value> caps;
    // Pages still to be transferred; at zero a memory transfer is a sequence error.
    TW_UINT16 pending = 0;
    TW_UINT32 page = 0;     // pages ended so far in this session
    TW_INT32 row = 0;       // rows sent of the current page
    std::size_t strip = 0;  // next scripted strip
    std::string scriptText;
    std::string log;
    std::string logCopy;
};

Source& source() {
    static Source* s = new Source;  // never destroyed: the manager keeps us loaded
    return *s;
}

std::string scriptPath() {
    Dl_info info{};
    // dladdr finds the file this code was loaded from by the address of one of its own functions.
    // Two cuts at the last slash then remove the file name and "bin", which leaves the Contents
    // folder. On failure the path is empty, loadLocked reads no text and the defaults apply.
    if (dladdr(reinterpret_cast<void*>(&scriptPath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    std::string path = info.dli_fname;  // <bundle>/Contents/bin/<name>
    for (int i = 0; i < 2; ++i) {
        path = path.substr(0, path.find_last_of('/'));
    }
    return path + "/Resources/Script.txt";
}

// Parses the script again when its text changed (or always with `force`); "once" lines
// taken stay taken until then. Capabilities start again from the script.
void loadLocked(Source& s, bool force) {
    // Needs s.mutex held. A file that cannot be opened reads as empty text, which parses to the
    // default script.
    std::ifstream in(scriptPath());
    std::stringstream text;
    text << in.rdbuf();
    if (force || !s.loaded || text.str() != s.scriptText) {
        s.scriptText = text.str();
        s.script = parse(s.scriptText);
        s.loaded = true;
    }
    // Done even when the text is unchanged, so values set in one session do not reach the next.
    s.caps = s.script.caps;
}

// Looks through the "once" lines first, in script order, and then through the lasting ones, so a
// one-time failure can precede a permanent answer. Null means the script has nothing for this
// triplet.
const Result* scriptedResult(Source& s, TW_UINT16 dat, TW_UINT16 msg, std::optional<TW_UINT16> cap,
                             std::optional<TW_UINT32> command) {
    auto fits = [&](const Result& r) {
        return r.dat == dat && r.msg == msg && (!r.cap || r.cap == cap) &&
               (!r.command || r.command == command);
    };
    for (auto it = s.script.results.begin(); it != s.script.results.end(); ++it) {
        if (it->once && fits(*it)) {
            // Erasing destroys the element, so the match is copied out first. The static copy
            // outlives the call and is overwritten by the next "once" match on this thread.
            static thread_local Result taken;
            taken = *it;
            s.script.results.erase(it);
            return &taken;
        }
    }
    for (const auto& r : s.script.results) {
        if (!r.once && fits(r)) {
            return &r;
        }
    }
    return nullptr;
}

// Keeps the condition code for a later DAT_STATUS and returns the failure code, so that a caller
// can fail in one statement.
TW_UINT16 fail(Source& s, TW_UINT16 cc) {
    s.condition = cc;
    return TWRC_FAILURE;
}

void noteField(std::string& line, const char* key, const std::string& value) {
    line += ' ';
    line += key;
    line += '=';
    line += value;
}

std::string word(TW_UINT32 w) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", w);
    return text;
}

TW_UINT16 setCapability(Source& s, TW_CAPABILITY* cap, std::string& line) {
    // Only one-value containers are understood; the log shows the container type of a refused
    // request.
    if (cap->ConType != TWON_ONEVALUE || cap->hContainer == nullptr) {
        noteField(line, "container", std::to_string(cap->ConType));
        return fail(s, TWCC_BADVALUE);
    }
    // Without a lock function the handle itself is used as the address.
    const auto* block = static_cast<const unsigned char*>(
        s.entry.DSM_MemLock != nullptr ? s.entry.DSM_MemLock(cap->hContainer) : cap->hContainer);
    Value v;
    std::memcpy(&v.type, block, sizeof v.type);
    const TW_UINT32 size = TWItemSize(v.type);
    // At least four bytes are taken, the size of the Item field, even for an 8-bit or 16-bit type.
    v.bytes.assign(block + offsetof(TW_ONEVALUE, Item),
                   block + offsetof(TW_ONEVALUE, Item) + (size > 4 ? size : 4));
    noteField(line, "type", std::to_string(v.type));
    // Items of up to four bytes are logged as one word, so a 32-bit 2 reads 0x00000002; larger
    // ones are logged byte by byte.
    noteField(
        line, "value", size > 4 ? hex(v.bytes.data(), v.bytes.size()) : [&] {
            TW_UINT32 w = 0;
            std::memcpy(&w, v.bytes.data(), 4);
            return word(w);
        }());
    // A capability the script does not list is accepted too; it then answers requests until a
    // reset or the next load of the script.
    s.caps[cap->Cap] = std::move(v);
    return TWRC_SUCCESS;
}

// Answers in a freshly allocated container, a one-value unless a "reply" line asks for another
// form. Under TWAIN's rules the application frees the container.
TW_UINT16 replyCapability(Source& s, TW_CAPABILITY* cap, const Value& v) {
    if (s.entry.DSM_MemAllocate == nullptr) {
        return fail(s, TWCC_LOWMEMORY);
    }
    const auto form = s.script.replyForms.find(cap->Cap);
    const std::string kind = form != s.script.replyForms.end() ? form->second : "onevalue";
    const TW_UINT32 itemBytes = static_cast<TW_UINT32>(v.bytes.size());
    if (kind == "enum") {
        cap->ConType = TWON_ENUMERATION;
        cap->hContainer = s.entry.DSM_MemAllocate(offsetof(TW_ENUMERATION, ItemList) + itemBytes);
        auto* e = static_cast<TW_ENUMERATION*>(s.entry.DSM_MemLock(cap->hContainer));
        e->ItemType = v.type;
        e->NumItems = 1;
        std::memcpy(e->ItemList, v.bytes.data(), itemBytes);
        return TWRC_SUCCESS;
    }
    // "short": a one-value block holding only the item type, too small for any value.
    const TW_UINT32 blockBytes =
        kind == "short" ? sizeof(TW_UINT16) : offsetof(TW_ONEVALUE, Item) + itemBytes;
    cap->ConType = TWON_ONEVALUE;
    cap->hContainer = s.entry.DSM_MemAllocate(blockBytes);
    auto* block = static_cast<unsigned char*>(s.entry.DSM_MemLock(cap->hContainer));
    std::memcpy(block, &v.type, sizeof v.type);
    // The short block has room for the type alone, so copying the item would write past its end.
    if (kind != "short") {
        std::memcpy(block + offsetof(TW_ONEVALUE, Item), v.bytes.data(), itemBytes);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 capability(Source& s, TW_UINT16 msg, TW_CAPABILITY* cap, std::string& line) {
    if (msg == MSG_SET) {
        return setCapability(s, cap, line);
    }
    // A reset restores the script's value and then goes on to the lookup below, so the reply
    // carries the restored value. For a capability the script does not list, a value set earlier
    // is removed and the request fails.
    if (msg == MSG_RESET) {
        auto initial = s.script.caps.find(cap->Cap);
        if (initial == s.script.caps.end()) {
            s.caps.erase(cap->Cap);
            return fail(s, TWCC_CAPUNSUPPORTED);
        }
        s.caps[cap->Cap] = initial->second;
    }
    const std::map<TW_UINT16, Value>& from = msg == MSG_GETDEFAULT ? s.script.caps : s.caps;
    auto it = from.find(cap->Cap);
    if (it == from.end()) {
        return fail(s, TWCC_CAPUNSUPPORTED);
    }
    return replyCapability(s, cap, it->second);
}

TW_UINT16 passThru(Source& s, TW_PASSTHRU* p, std::string& line) {
    // A missing command, or one shorter than four bytes, counts as 0.
    const auto command = [&]() -> TW_UINT32 {
        TW_UINT32 c = 0;
        if (p->pCommand != nullptr && p->CommandBytes >= sizeof c) {
            std::memcpy(&c, p->pCommand, sizeof c);
        }
        return c;
    }();
    noteField(line, "dir", std::to_string(p->Direction));
    noteField(line, "bytes", std::to_string(p->DataBytes));
    if (p->Direction == TWDR_SET && p->pData != nullptr) {
        // Logs at most 64 bytes, which is 128 hexadecimal digits.
        noteField(line, "data", hex(p->pData, std::min<TW_UINT32>(p->DataBytes, 64)));
    }
    // Set before the exits below, so a failure or an unscripted command reports no bytes.
    p->DataBytesXfered = 0;
    auto reply = s.script.passThru.find(command);
    if (reply == s.script.passThru.end()) {
        return TWRC_SUCCESS;
    }
    const std::vector<unsigned char>& bytes = reply->second.bytes;
    if (reply->second.asHandle) {
        // The handle itself is written into pData, so the buffer must hold a whole TW_HANDLE.
        if (p->pData == nullptr || p->DataBytes < sizeof(TW_HANDLE) || s.entry.DSM_MemAllocate == nullptr) {
            return fail(s, TWCC_BADVALUE);
        }
        const auto length = static_cast<TW_UINT32>(bytes.size());
        TW_HANDLE h = s.entry.DSM_MemAllocate(sizeof length + length);
        auto* block = static_cast<unsigned char*>(s.entry.DSM_MemLock(h));
        std::memcpy(block, &length, sizeof length);
        std::memcpy(block + sizeof length, bytes.data(), length);
        std::memcpy(p->pData, &h, sizeof h);
        p->DataBytesXfered = sizeof h;
        return TWRC_SUCCESS;
    }
    // The reply is cut to the caller's buffer: ten bytes into a buffer of four copies four and
    // reports four. Without a buffer nothing is copied.
    const auto n = std::min<std::size_t>(bytes.size(), p->pData != nullptr ? p->DataBytes : 0);
    if (n > 0) {
        std::memcpy(p->pData, bytes.data(), n);
    }
    p->DataBytesXfered = static_cast<TW_UINT32>(n);
    return TWRC_SUCCESS;
}

TW_UINT32 bytesPerRow(const Script& script) {
    // Rounds up to whole bytes with no further padding: 100 pixels of 8 bits take 100 bytes, and
    // 10 pixels of 1 bit take (10 + 7) / 8 = 2.
    return (static_cast<TW_UINT32>(script.width) * static_cast<TW_UINT32>(script.bitsPerPixel) + 7) / 8;
}

// Sends as many whole rows as the buffer holds and keeps the position in s.row for the next call.
// With 50 rows of 100 bytes and a buffer of 2000, three unscripted calls send 20, 20 and 10 rows,
// and the third returns TWRC_XFERDONE.
TW_UINT16 memoryTransfer(Source& s, TW_IMAGEMEMXFER* x, std::string& line) {
    if (!s.enabled || s.pending == 0) {
        return fail(s, TWCC_SEQERROR);
    }
    std::optional<Strip> scripted;
    // A call that gets this far uses up one scripted strip, even if it fails further down. Once
    // the strips run out, transfers are answered normally.
    if (s.strip < s.script.strips.size()) {
        scripted = s.script.strips[s.strip++];
    }
    // A scripted failure or cancel stops before the buffer is touched and leaves s.row in place.
    // TWRC_FAILURE also needs a condition code, which fail stores.
    if (scripted && scripted->rc != TWRC_SUCCESS && scripted->rc != TWRC_XFERDONE) {
        noteField(line, "page", std::to_string(s.page));
        return scripted->rc == TWRC_FAILURE ? fail(s, TWCC_OPERATIONERROR) : scripted->rc;
    }
    const TW_UINT32 bpr = bytesPerRow(s.script);
    const TW_UINT32 rowsLeft = static_cast<TW_UINT32>(std::max(0, s.script.length - s.row));
    // A row size of 0 would divide by zero; it counts as no room, so the call fails while rows are
    // left.
    const TW_UINT32 fits = bpr != 0 ? x->Memory.Length / bpr : 0;
    const TW_UINT32 rows = std::min(rowsLeft, fits);
    if (rows == 0 && rowsLeft != 0) {
        return fail(s, TWCC_BADVALUE);  // the buffer holds no whole row
    }
    auto* memory =
        static_cast<unsigned char*>((x->Memory.Flags & TWMF_HANDLE) != 0 && s.entry.DSM_MemLock != nullptr
                                        ? s.entry.DSM_MemLock(x->Memory.TheMem)
                                        : x->Memory.TheMem);
    if (memory == nullptr && rows != 0) {
        return fail(s, TWCC_BADVALUE);
    }
    for (TW_UINT32 r = 0; r < rows; ++r) {
        // A row is filled with one value made from page and row, so a test can tell where data
        // came from: with pages counted from 0, row 5 of page 1 holds 37 + 5 = 42. The mask wraps
        // larger sums at 256.
        std::memset(memory + static_cast<std::size_t>(r) * bpr,
                    (s.page * 37 + static_cast<TW_UINT32>(s.row) + r) & 0xFF, bpr);
    }
    x->Compression = TWCP_NONE;
    // Scripted numbers change only what is reported; the bytes filled in and s.row follow the real
    // row count.
    x->BytesPerRow = scripted && scripted->bytesPerRow ? *scripted->bytesPerRow : bpr;
    x->Columns = static_cast<TW_UINT32>(s.script.width);
    x->Rows = scripted && scripted->rows ? *scripted->rows : rows;
    x->XOffset = 0;
    x->YOffset = scripted && scripted->yOffset ? *scripted->yOffset : static_cast<TW_UINT32>(s.row);
    x->BytesWritten = scripted && scripted->bytesWritten ? *scripted->bytesWritten : rows * bpr;
    s.row += static_cast<TW_INT32>(rows);
    noteField(line, "page", std::to_string(s.page));
    noteField(line, "rows", std::to_string(x->Rows));
    noteField(line, "yoff", std::to_string(x->YOffset));
    if (scripted) {
        // The scripted code is returned as it stands, so a script can end a page early or carry on
        // past the last row.
        return scripted->rc;
    }
    return s.row >= s.script.length ? TWRC_XFERDONE : TWRC_SUCCESS;
}

TW_UINT16 pendingTransfers(Source& s, TW_UINT16 msg, TW_PENDINGXFERS* p) {
    if (msg == MSG_ENDXFER) {
        if (s.pending > 0) {
            --s.pending;
        }
        // The page advances here and not at its last strip, so the fill pattern changes with
        // MSG_ENDXFER. With two pages the reported count is 1 after the first call and 0 after the
        // second.
        ++s.page;
        s.row = 0;
    } else if (msg == MSG_RESET) {
        s.pending = 0;
        s.row = 0;
    } else if (msg != MSG_GET) {
        return fail(s, TWCC_BADPROTOCOL);
    }
    p->Count = s.pending;
    p->EOJ = 0;
    return TWRC_SUCCESS;
}

// Carries out a triplet that the script did not cut short. A message that a case does not support
// leaves the switch and ends in TWCC_BADPROTOCOL.
TW_UINT16 handle(Source& s, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data, std::string& line) {
    if (DG == DG_CONTROL && DAT == DAT_IDENTITY && MSG == MSG_GET) {
        // An open source keeps its script and capability values; a load here would undo what the
        // application has set.
        if (!s.open) {
            loadLocked(s, false);
        }
        auto* identity = static_cast<TW_IDENTITY*>(data);
        // The Id belongs to the manager, so it is saved before the script's identity overwrites
        // the structure and is put back afterwards.
        s.id = identity->Id;
        *identity = s.script.identity;
        identity->Id = s.id;
        return TWRC_SUCCESS;
    }
    if (DG == DG_CONTROL && DAT == DAT_ENTRYPOINT && MSG == MSG_SET) {
        s.entry = *static_cast<TW_ENTRYPOINT*>(data);
        return TWRC_SUCCESS;
    }
    if (data == nullptr && !(DAT == DAT_PASSTHRU)) {
        return fail(s, TWCC_BADVALUE);
    }
    switch (DAT) {
        case DAT_IDENTITY:
            if (MSG == MSG_OPENDS) {
                if (s.open) {
                    return fail(s, TWCC_SEQERROR);
                }
                // Picks up a script edited since the last session and resets the capabilities
                // before the identity is copied from it.
                loadLocked(s, false);
                s.open = true;
                s.page = 0;
                auto* identity = static_cast<TW_IDENTITY*>(data);
                const TW_UINT32 id = identity->Id;
                *identity = s.script.identity;
                identity->Id = id;
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_CLOSEDS) {
                s.open = false;
                s.enabled = false;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_USERINTERFACE: {
            auto* ui = static_cast<TW_USERINTERFACE*>(data);
            noteField(line, "showui", std::to_string(ui->ShowUI));
            noteField(line, "modal", std::to_string(ui->ModalUI));
            if (!s.open) {
                return fail(s, TWCC_SEQERROR);
            }
            if (MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY) {
                s.enabled = true;
                // With the interface alone there are no pages, so a memory transfer then fails
                // with TWCC_SEQERROR.
                s.pending = MSG == MSG_ENABLEDS ? s.script.pages : 0;
                s.row = 0;
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_DISABLEDS) {
                s.enabled = false;
                return TWRC_SUCCESS;
            }
            break;
        }
        case DAT_CAPABILITY:
            return capability(s, MSG, static_cast<TW_CAPABILITY*>(data), line);
        case DAT_STATUS:
            if (MSG == MSG_GET) {
                auto* status = static_cast<TW_STATUS*>(data);
                status->ConditionCode = s.condition;
                status->Reserved = 0;
                noteField(line, "cc", std::to_string(s.condition));
                // Reading the condition clears it, so a second request in a row reports
                // TWCC_SUCCESS.
                s.condition = TWCC_SUCCESS;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_DEVICEEVENT:
            if (MSG == MSG_GET) {
                auto* event = static_cast<TW_DEVICEEVENT*>(data);
                *event = TW_DEVICEEVENT{};
                event->Event = s.event;
                noteField(line, "event", word(s.event));
                return TWRC_SUCCESS;
            }
            break;
        case DAT_PASSTHRU:
            if (MSG == MSG_PASSTHRU && data != nullptr) {
                return passThru(s, static_cast<TW_PASSTHRU*>(data), line);
            }
            return fail(s, TWCC_BADVALUE);
        case DAT_PENDINGXFERS:
            return pendingTransfers(s, MSG, static_cast<TW_PENDINGXFERS*>(data));
        case DAT_SETUPMEMXFER:
            if (MSG == MSG_GET) {
                *static_cast<TW_SETUPMEMXFER*>(data) = s.script.memXfer;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_IMAGEINFO:
            if (MSG == MSG_GET) {
                auto* info = static_cast<TW_IMAGEINFO*>(data);
                *info = TW_IMAGEINFO{};
                info->XResolution = toFix32(s.script.xRes);
                info->YResolution = toFix32(s.script.yRes);
                info->ImageWidth = s.script.width;
                info->ImageLength = s.script.length;
                // The bits are shared out among the samples: 24-bit RGB gives three samples of 8,
                // and 8-bit gray gives one of 8.
                info->SamplesPerPixel = s.script.pixelType == TWPT_RGB ? 3 : 1;
                for (int i = 0; i < info->SamplesPerPixel; ++i) {
                    info->BitsPerSample[i] =
                        static_cast<TW_INT16>(s.script.bitsPerPixel / info->SamplesPerPixel);
                }
                info->BitsPerPixel = s.script.bitsPerPixel;
                info->PixelType = s.script.pixelType;
                info->Compression = TWCP_NONE;
                return TWRC_SUCCESS;
            }
            break;
        case DAT_IMAGEMEMXFER:
            if (MSG == MSG_GET) {
                return memoryTransfer(s, static_cast<TW_IMAGEMEMXFER*>(data), line);
            }
            break;
        default:
            break;
    }
    return fail(s, TWCC_BADPROTOCOL);
}

// A message to the application through the manager, with no lock held.
TW_UINT16 callBack(TW_UINT16 message, TW_UINT32 event) {
    Source& s = source();
    TW_IDENTITY self{};
    DSMENTRYPROC entry = nullptr;
    {
        // Copies what the call needs and releases the lock before the manager is called. The event
        // is stored first, because the application may ask for it with DAT_DEVICEEVENT from inside
        // the callback.
        std::lock_guard lock(s.mutex);
        if (message == MSG_DEVICEEVENT) {
            s.event = event;
        }
        self = s.script.identity;
        self.Id = s.id;
        entry = s.entry.DSM_Entry;
    }
    // Stays a failure when the manager has not sent its entry point; the attempt is logged all the
    // same.
    TW_UINT16 rc = TWRC_FAILURE;
    if (entry != nullptr) {
        TW_CALLBACK callback{};
        callback.Message = static_cast<TW_INT16>(message);
        rc = entry(&self, nullptr, DG_CONTROL, DAT_CALLBACK, MSG_INVOKE_CALLBACK, &callback);
    }
    std::lock_guard lock(s.mutex);
    // Written after the manager returns, so triplets the application sends from inside the
    // callback appear in the log before this line.
    s.log += "CALLBACK " + nameOf(kMsgs, message) + " rc=" + std::to_string(rc);
    if (message == MSG_DEVICEEVENT) {
        noteField(s.log, "event", word(event));
    }
    s.log += '\n';
    return rc;
}

}  // namespace

// Writes one log line per triplet, lets the script override the answer, and otherwise hands the
// request to handle. Matching triggers are collected under the lock and sent after it is released.
SCRIPTED_DS_EXPORT TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                      TW_MEMREF data) {
    (void)origin;
    Source& s = source();
    std::vector<Trigger> fire;
    TW_UINT16 rc = TWRC_SUCCESS;
    {
        std::lock_guard lock(s.mutex);
        // Covers a first call that is not an identity request.
        if (!s.loaded) {
            loadLocked(s, false);
        }
        std::string line = nameOf(kDats, DAT) + " " + nameOf(kMsgs, MSG);
        std::optional<TW_UINT16> cap;
        std::optional<TW_UINT32> command;
        if (DAT == DAT_CAPABILITY && data != nullptr) {
            cap = static_cast<TW_CAPABILITY*>(data)->Cap;
            char text[8];
            std::snprintf(text, sizeof text, "0x%04x", *cap);
            noteField(line, "cap", text);
        }
        if (DAT == DAT_PASSTHRU && data != nullptr) {
            const auto* p = static_cast<TW_PASSTHRU*>(data);
            TW_UINT32 c = 0;
            if (p->pCommand != nullptr && p->CommandBytes >= sizeof c) {
                std::memcpy(&c, p->pCommand, sizeof c);
            }
            command = c;
            noteField(line, "cmd", codeText(c));
        }
        // Memory transfers take no "result" or "once" lines; their scripted answers come from the
        // "strip" lines.
        const Result* scripted =
            DAT == DAT_IMAGEMEMXFER ? nullptr : scriptedResult(s, DAT, MSG, cap, command);
        // A scripted failure skips handle altogether, so the source does none of the requested
        // work. Success and check-status still do the real work, and the scripted code then
        // replaces a plain success.
        if (scripted != nullptr && scripted->rc != TWRC_SUCCESS && scripted->rc != TWRC_CHECKSTATUS) {
            rc = scripted->rc;
            s.condition = scripted->cc;
        } else {
            rc = handle(s, DG, DAT, MSG, data, line);
            if (scripted != nullptr && rc == TWRC_SUCCESS) {
                rc = scripted->rc;
            }
        }
        if (rc == TWRC_SUCCESS || rc == TWRC_CHECKSTATUS) {
            // Triggers are copied, because a callback may lead to a reload that replaces the
            // script's list while fire is being walked.
            for (const Trigger& t : s.script.triggers) {
                if (t.dat == DAT && t.msg == MSG) {
                    fire.push_back(t);
                }
            }
        }
        s.log += line + " rc=" + std::to_string(rc) + "\n";
    }
    // The mutex must be free here: callBack locks it itself, and the application may call DS_Entry
    // again from inside. The callbacks finish before this triplet returns.
    for (const Trigger& t : fire) {
        callBack(t.message, t.event);
    }
    return rc;
}

SCRIPTED_DS_EXPORT const char* ScriptedDS_Log() {
    Source& s = source();
    std::lock_guard lock(s.mutex);
    // The copy keeps the returned pointer valid while further triplets extend the log; the next
    // call to this function replaces it.
    s.logCopy = s.log;
    return s.logCopy.c_str();
}

SCRIPTED_DS_EXPORT void ScriptedDS_ClearLog() {
    Source& s = source();
    std::lock_guard lock(s.mutex);
    s.log.clear();
}

SCRIPTED_DS_EXPORT void ScriptedDS_Reload() {
    Source& s = source();
    std::lock_guard lock(s.mutex);
    // Forcing the parse brings back "once" lines already taken. The capabilities return to the
    // script's values as well, even in an open session.
    loadLocked(s, true);
}

// Returns the manager's code, or TWRC_FAILURE without an entry point; event is used with
// MSG_DEVICEEVENT only.
SCRIPTED_DS_EXPORT TW_UINT16 ScriptedDS_Fire(TW_UINT16 message, TW_UINT32 event) {
    return callBack(message, event);
}
