#include "app/output_file.h"

#include <cerrno>
#include <cstring>

namespace tovek::app {

bool CloseOutput(std::FILE*& file, const char* what, const std::string& path, std::string& error) {
    if (file) {
        errno = 0;
        const bool flushed = std::fflush(file) == 0;
        const int flushErrno = errno;
        // fclose reports what the last write-back found, so its errno wins once the flush passed.
        const bool closed = std::fclose(file) == 0;
        if (error.empty() && (!flushed || !closed))
            error = std::string("cannot write ") + what + " " + path + ": " +
                    std::strerror(flushed ? errno : flushErrno);
        file = nullptr;
    }
    return error.empty();
}

}  // namespace tovek::app
