/*
 * Builds the parallel channels and the openers they call to reach the hardware. Each opener asks
 * portio::parallelBackend which backend applies. It then connects a simulated device over the
 * virtual USB peer, opens direct port ranges, or opens a ppdev driver. A failure returns null and
 * sets the error out-parameter. Driver-level channels on the simulated backend share one simulated
 * interface per port address, kept in a process-wide table.
 */
#include "parallelio.h"

#include <cerrno>
#include <map>
#include <mutex>

#include "korvo/platform/simport.h"
#include "parallelchannels.h"
#include "wirelet/wirelet.h"

namespace korvo::link {

namespace {

using portio::Backend;

int32_t directError(int error) {
    // No port access on this processor is a missing facility; a refusal (not root) is an
    // open that failed.
    return error == ENOSYS ? WIRELET_ERR_PLATFORM : WIRELET_ERR_OPEN_FAILED;
}

std::unique_ptr<portio::PortIo> openRegisters(bool card, uint32_t base, int32_t* error) {
    // The card asks for direct access by default and the port for ppdev; the backend actually
    // chosen may differ, so each branch below checks it.
    const portio::BackendChoice choice =
        portio::parallelBackend(card ? Backend::Direct : Backend::Ppdev);
    if (choice.backend == Backend::Simulated) {
        auto peer = portio::connectVirtualUsb(choice.argument);
        if (!peer) {
            *error = WIRELET_ERR_OPEN_FAILED;
            return nullptr;
        }
        if (card) return std::make_unique<portio::SimulatedCard>(base, std::move(peer));
        return std::make_unique<portio::SimulatedPort>(base, portio::SimulatedPort::Options{},
                                                       std::move(peer));
    }
    // Only direct access is usable past this point: a ppdev choice is a missing facility for the
    // card, but an open that failed for the port.
    if (choice.backend != Backend::Direct) {
        *error = card ? WIRELET_ERR_PLATFORM : WIRELET_ERR_OPEN_FAILED;
        return nullptr;
    }
    int code = 0;
    std::unique_ptr<portio::PortIo> io;
    if (card) {
        const portio::PortRange ranges[] = {{base, 8}};
        io = portio::openDirect(ranges, &code);
    } else {
        // The port opens its eight registers at base plus a second range of three at base + 0x400;
        // the card opens only the eight.
        const portio::PortRange ranges[] = {{base, 8}, {base + 0x400, 3}};
        io = portio::openDirect(ranges, &code);
    }
    if (!io) *error = directError(code);
    return io;
}

// One simulated interface per port address in this process, shared by its channels.
std::shared_ptr<portio::SimulatedInterface> simulatedInterface(uint32_t address,
                                                               const std::string& serial) {
    // The table and its mutex live for the whole process, and the lock makes two channels that
    // open the same address at once get one interface. The table holds weak pointers, so an
    // interface ends when its last channel drops it, and the next open connects a new one.
    static std::mutex mutex;
    static std::map<uint32_t, std::weak_ptr<portio::SimulatedInterface>> interfaces;
    std::lock_guard<std::mutex> guard(mutex);
    if (auto existing = interfaces[address].lock()) return existing;
    auto peer = portio::connectVirtualUsb(serial);
    if (!peer) return nullptr;
    auto made = std::make_shared<portio::SimulatedInterface>(std::move(peer));
    interfaces[address] = made;
    return made;
}

std::unique_ptr<portio::PortDriver> openDriver(uint32_t address, int32_t* error) {
    const portio::BackendChoice choice = portio::parallelBackend(Backend::Ppdev);
    if (choice.backend == Backend::Simulated) {
        auto interface = simulatedInterface(address, choice.argument);
        if (!interface) {
            *error = WIRELET_ERR_OPEN_FAILED;
            return nullptr;
        }
        return portio::simulatedDriver(std::move(interface));
    }
    if (choice.backend != Backend::Ppdev) {
        *error = WIRELET_ERR_PLATFORM;
        return nullptr;
    }
    // An explicit argument names the ppdev device; otherwise the path comes from the port address,
    // and an address that maps to no device yields an empty path.
    const std::string path =
        choice.argument.empty() ? portio::ppdevPathForAddress(address) : choice.argument;
    if (path.empty()) {
        *error = WIRELET_ERR_OPEN_FAILED;
        return nullptr;
    }
    auto driver = portio::openPpdev(path, nullptr);
    if (!driver) *error = WIRELET_ERR_OPEN_FAILED;
    return driver;
}

}  // namespace

std::unique_ptr<LinkChannel> makeParallelCard(int32_t deviceType) {
    return std::make_unique<ParallelCardChannel>(deviceType, [](uint32_t base, int32_t* error) {
        return openRegisters(true, base, error);
    });
}

// The device type is not used. The backend is read here, at construction, to pick a register-level
// channel for direct or simulated access and a driver channel otherwise.
std::unique_ptr<LinkChannel> makeParallelPort(int32_t) {
    const Backend backend = portio::parallelBackend(Backend::Ppdev).backend;
    if (backend == Backend::Direct || backend == Backend::Simulated) {
        return std::make_unique<LptPortChannel>(
            [](uint32_t base, int32_t* error) { return openRegisters(false, base, error); });
    }
    return std::make_unique<LptDriverChannel>(openDriver);
}

std::unique_ptr<LinkChannel> makeSharedParallel(int32_t deviceType) {
    return std::make_unique<SharedParallelChannel>(deviceType, openDriver);
}

}  // namespace korvo::link
