// larch-find: seeds by the start and the biomes around it, and the nearest chunks of a biome.
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>
#include <new>

#include "cli/console.hpp"
#include "cli/interrupt.hpp"
#include "find/find.hpp"
#include "find/report.hpp"

namespace {

std::atomic<bool> interrupted{false};
volatile std::sig_atomic_t interrupting_signal = 0;

extern "C" void on_interrupt(int signal) {
    interrupting_signal = signal;
    interrupted.store(true);
}

// With --resume, SIGINT and SIGTERM (a batch system's pre-emption; Ctrl-C and the console
// closing on Windows) stop the search where it is and save it; without, they end the process
// as usual.
void catch_interruptions() {
    larch::tools::on_interruption(on_interrupt, false);
}

}  // namespace

int main(int argc, char** argv) {
    larch::tools::use_utf8_console();
    larch::tools::Utf8Arguments arguments(argc, argv);
    static_assert(std::atomic<bool>::is_always_lock_free);
    const larch::find::ParsedFindCommand command =
        larch::find::parse_find_command(arguments.argc(), arguments.argv(), std::cout, std::cerr);
    try {
        if (command.places) {
            return larch::find::run_places(*command.places, std::cout, std::cerr);
        }
        if (command.seeds) {
            if (command.seeds->resume) {
                catch_interruptions();
            }
            larch::find::DescriptorOutput out(STDOUT_FILENO);
            const int status = larch::find::run_seeds(*command.seeds, out, std::cerr,
                                                      isatty(STDERR_FILENO) == 1, interrupted);
            if (status == larch::find::INTERRUPTED_STATUS && interrupting_signal != 0) {
                return 128 + interrupting_signal;
            }
            return status;
        }
    } catch (const std::bad_alloc&) {
        std::cerr << "larch-find: not enough memory\n";
        return 1;
    } catch (const std::exception& e) {
        // Such as threads that could not be started after all.
        std::cerr << "larch-find: " << e.what() << "\n";
        return 1;
    }
    return command.status;
}
