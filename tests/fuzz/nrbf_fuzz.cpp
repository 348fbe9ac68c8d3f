// The unlock file's binary format: any bytes are read or refused with a reason; what is read writes
// back to bytes that read the same; and the unlock file itself, holding the input, is read, then
// saved over (keeping its library record when readable) and read back with the saved levels.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <string>

#include "engine/io/data_dir.h"
#include "engine/io/nrbf.h"
#include "fuzz/fuzz_support.h"
#include "game/match/persistent_cpu_level_manager.h"

namespace {

bool Same(const tovek::nrbf::Message& a, const tovek::nrbf::Message& b) {
    if (a.className != b.className || a.libraryName != b.libraryName || a.members.size() != b.members.size())
        return false;
    for (size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].name != b.members[i].name || a.members[i].type != b.members[i].type ||
            a.members[i].bits != b.members[i].bits)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tovek::game::PersistentCPULevelManager;
    tovek::fuzz::Init();
    static const bool dataDir = [] {
        tovek::DataDir::Set(tovek::fuzz::OverlayDir() / "data");
        std::string error;
        if (!tovek::DataDir::Ensure(error)) __builtin_trap();
        return true;
    }();
    (void)dataDir;

    tovek::nrbf::Message message;
    std::string reason;
    if (tovek::nrbf::Read(std::span<const uint8_t>(data, size), message, reason, {4096, 64})) {
        const std::vector<uint8_t> again = tovek::nrbf::Write(message);
        tovek::nrbf::Message reread;
        if (!tovek::nrbf::Read(again, reread, reason, {1 << 20, 64}) || !Same(message, reread)) __builtin_trap();
    } else if (reason.empty()) {
        __builtin_trap();  // a refusal says why
    }

    {
        std::ofstream out(PersistentCPULevelManager::FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PersistentCPULevelManager::ResetSession();
    bool missing = false;
    std::string fileReason;
    if (!PersistentCPULevelManager::ReadFile(fileReason, &missing) && (fileReason.empty() || missing))
        __builtin_trap();  // the file is there: it reads, or the reason is given
    std::string error;
    if (!PersistentCPULevelManager::SaveUnlockedCPULevel(2, 4, error)) __builtin_trap();
    const auto saved = PersistentCPULevelManager::ReadFile(fileReason);
    if (!saved || saved->_iSinglesCPULevel != 2 || saved->_iDoublesCPULevel != 4) __builtin_trap();
    return 0;
}
