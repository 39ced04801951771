// The scripted test data source, seen from a test: a data-sources folder our manager
// lists, bundles of the source installed into it, each with its own script, and the
// source's record of every triplet it received.
//
//   DataSourcesFolder folder;                       // a temporary folder in the manager's setting
//   ScriptedSource ds(folder, "Model", "manufacturer Halvor Systems\npages 2\n");
//   VU_TWAINHandler twain; ...                      // lists, opens, scans through the manager
//   for (const ScriptedCall& c : ds.calls()) ...    // what the source was sent, in order
//   ds.fire(MSG_XFERREADY);                         // the source calls back now
//
// Script lines (one a line, '#' starts a comment line; numbers decimal or 0x hex; triplet
// names are the DAT_ and MSG_ names without their prefix, or numbers):
//   manufacturer|family|product <text>    the identity (defaults "Scripted Maker",
//                                         "Scripted Family", "Scripted Source")
//   result <DAT> <MSG> <rc> [<cc>] [cap=<id>] [cmd=<CODE>]
//                                         every such call answers rc (cc for DAT_STATUS,
//                                         default TWCC_OPERATIONERROR); rc other than 0 and 2
//                                         skips the work. "once" in place of "result": the
//                                         next matching call only (taken before "result" lines)
//   cap <id> <type> <value>               a capability's initial value (number, float for
//                                         TWTY_FIX32, text for strings, or hex:<bytes>). MSG_SET
//                                         takes any capability; GET of an unknown one fails
//                                         with TWCC_CAPUNSUPPORTED; GETDEFAULT and RESET use
//                                         the script's value
//   reply <id> enum|short                 GET replies an enumeration, or a one-value block of
//                                         two bytes (too short for its value)
//   on <DAT> <MSG> <message> [<event>]    after that call succeeds, call back XFERREADY,
//                                         CLOSEDSREQ, CLOSEDSOK or DEVICEEVENT (with its event
//                                         code, answered by DAT_DEVICEEVENT MSG_GET)
//   passthru <CODE> [hex:<bytes>] [handle]
//                                         the reply of a pass-through command ('GtBS'): the
//                                         bytes into pData, or with "handle" a manager block
//                                         {u32 length, bytes} whose handle goes into pData
//   image <width> <length> <bitsPerPixel> <pixelType> <xres> [<yres>]   (100 50 8 1 300)
//   pages <n>                             pending transfers at MSG_ENABLEDS (1)
//   memxfer <min> <max> <preferred>       DAT_SETUPMEMXFER (4096 1048576 65536)
//   strip <rc> [rows=] [bpr=] [written=] [yoff=]
//                                         the next memory transfer of the batch answers rc;
//                                         with 0 or 6 it sends data and reports the given
//                                         sizes in place of the true ones
// Without strip lines each transfer fills as many whole rows as the buffer holds, the last
// one answering TWRC_XFERDONE; every byte of row r of page p (counted from 0 in the session)
// is rowByte(p, r). The source reads the script at every listing and MSG_OPENDS and parses
// it again when its text changed (a "once" line taken stays taken until then, or until
// reload()); capabilities start again from the script each time.
//
// Log lines, one a triplet: "<DAT> <MSG> [key=value ...] rc=<n>" with cap, type and value
// (a 32-bit word as 0x%08x, longer items in hex) for capabilities, cmd, dir, bytes and data
// for pass-through, showui and modal for the user interface, page, rows and yoff for strips;
// and "CALLBACK <MSG> rc=<n> [event=]" for every callback made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TempDir.h"
#include "twain/TWAIN.h"

namespace qmk::test {

// A temporary folder that our manager lists sources from while the object lives.
class DataSourcesFolder {
public:
    DataSourcesFolder();
    ~DataSourcesFolder();
    DataSourcesFolder(const DataSourcesFolder&) = delete;
    DataSourcesFolder& operator=(const DataSourcesFolder&) = delete;

    const std::filesystem::path& path() const { return mDir.path(); }

private:
    ztq::test::TempDir mDir;
};

struct ScriptedCall {
    std::string dat;  // "CAPABILITY", "CALLBACK", ...
    std::string msg;  // "SET", "XFERREADY", ...
    int rc = -1;
    std::map<std::string, std::string> fields;  // "cap" -> "0x1101", ...
    std::string line;

    std::string field(const std::string& key) const;
};

class ScriptedSource {
public:
    // Installs <name>.ds into the folder with `script`.
    ScriptedSource(const DataSourcesFolder& folder, const std::string& name, const std::string& script = "");

    const std::filesystem::path& bundlePath() const { return mBundle; }
    // Writes the script; the source reads it at its next listing or MSG_OPENDS, or at reload().
    void setScript(const std::string& script);
    void reload();

    std::vector<std::string> log() const;
    std::vector<ScriptedCall> calls() const;
    // The calls of one data argument type, in order.
    std::vector<ScriptedCall> calls(const std::string& dat) const;
    void clearLog();
    // Calls the application back now (MSG_XFERREADY, MSG_CLOSEDSREQ, MSG_CLOSEDSOK or
    // MSG_DEVICEEVENT with `event`); the callback's result, TWRC_FAILURE before the source
    // was opened.
    TW_UINT16 fire(TW_UINT16 message, TW_UINT32 event = 0);

    static std::uint8_t rowByte(std::uint32_t page, std::uint32_t row) {
        return static_cast<std::uint8_t>((page * 37 + row) & 0xFF);
    }

private:
    // The symbol of the loaded copy of this bundle's source; null before the manager loaded it.
    void* symbol(const char* name) const;

    std::filesystem::path mBundle;
};

}  // namespace qmk::test
