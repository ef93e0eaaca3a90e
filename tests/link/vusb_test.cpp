// The virtual USB layer itself: device names and enumeration, the device
// socket's life, the packet framing and how both sides treat garbage.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korvo/platform/vusb.h"

namespace {

namespace vusb = korvo::platform::vusb;
using Bytes = std::vector<uint8_t>;
using Kind = vusb::DeviceConnection::EventKind;

// A plain packet socket connected to path, to send what a sound host never would.
int rawConnect(const std::string& path) {
    // Uses SOCK_SEQPACKET like the real endpoints, so each send below arrives as one packet with
    // its boundaries kept. strncpy copies at most the size of sun_path minus one into the zeroed
    // address, so the path stays terminated. A failed connect closes the socket and yields -1.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The whole packet must go out in one send. MSG_NOSIGNAL turns a closed peer into an error return
// instead of SIGPIPE. A failed ASSERT here leaves only this helper, not the calling test.
void rawSend(int fd, const Bytes& packet) {
    ASSERT_EQ(static_cast<ssize_t>(packet.size()),
              send(fd, packet.data(), packet.size(), MSG_NOSIGNAL));
}

// Builds the 13-byte control frame: the type byte, then code as 4 little-endian bytes and value as
// 8. For example, code 0x01020304 becomes 04 03 02 01.
Bytes controlPacket(uint8_t type, uint32_t code, uint64_t value) {
    Bytes packet{type};
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<uint8_t>(code >> (8 * i)));
    for (int i = 0; i < 8; ++i) packet.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return packet;
}

// Matching looks only at the last path component and ignores case ("sim0001" finds "SIM0001"). It
// also accepts a part of the serial ("0001").
TEST(VirtualUsb, DeviceNamesCarryTheSerialAndTheInterfaceClass) {
    const std::string name = vusb::deviceFileName("SIM0001");
    EXPECT_EQ("usb#vid_0a9e&pid_0090#SIM0001#{f916d970-5402-4dca-a735-e44486b19391}", name);
    EXPECT_TRUE(vusb::deviceNameMatches("/x/" + name, "sim0001"));
    EXPECT_TRUE(vusb::deviceNameMatches(name, "0001"));
    EXPECT_FALSE(vusb::deviceNameMatches(name, "SIM0002"));
    // Only the file name counts, not the directory it lies in.
    EXPECT_FALSE(vusb::deviceNameMatches("/tmp/sim0002/" + name, "SIM0002"));
}

// B2 is created before A1, so the expected list checks name order, not creation order.
TEST(VirtualUsb, EnumerationListsLiveDeviceSocketsInNameOrder) {
    auto b = vusb::DeviceServer::create("B2");
    auto a = vusb::DeviceServer::create("A1");
    ASSERT_TRUE(a && b);
    const std::string directory = vusb::deviceDirectory();
    EXPECT_EQ(0700u, static_cast<unsigned>(std::filesystem::status(directory).permissions()));
    // A regular file with a device name and an unrelated file are not devices.
    std::ofstream(directory + "/" + vusb::deviceFileName("C3")) << "x";
    std::ofstream(directory + "/notes.txt") << "x";

    const std::vector<std::string> expected = {a->path(), b->path()};
    EXPECT_EQ(expected, vusb::enumerateDevices());
    b.reset();
    EXPECT_EQ(std::vector<std::string>{a->path()}, vusb::enumerateDevices());
}

TEST(VirtualUsb, DeviceSocketIsExclusiveButStaleFilesAreReplaced) {
    std::string error;
    // An empty serial and one holding a slash are both refused.
    EXPECT_EQ(nullptr, vusb::DeviceServer::create("", &error));
    EXPECT_EQ(nullptr, vusb::DeviceServer::create("A/B", &error));

    auto live = vusb::DeviceServer::create("EMU0001", &error);
    ASSERT_TRUE(live) << error;
    error.clear();
    // While the first server lives, a second one for the same serial fails and says why.
    EXPECT_EQ(nullptr, vusb::DeviceServer::create("EMU0001", &error));
    EXPECT_NE(std::string::npos, error.find("already served")) << error;
    const std::string path = live->path();
    live.reset();
    EXPECT_FALSE(std::filesystem::exists(path));

    // A crashed emulator leaves its socket file behind.
    const int stale = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // Binding without listening and then closing leaves a socket file that refuses connections,
    // and open reports this through code. Unlike the live socket above, such a file does not stop
    // a new server.
    ASSERT_EQ(0, bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    close(stale);
    int code = 0;
    EXPECT_EQ(nullptr, vusb::HostDevice::open(path, &code));
    EXPECT_EQ(ECONNREFUSED, code);
    auto replacement = vusb::DeviceServer::create("EMU0001", &error);
    EXPECT_TRUE(replacement) << error;
}

TEST(VirtualUsb, DeviceSideSkipsGarbagePackets) {
    auto server = vusb::DeviceServer::create("EMU0001");
    ASSERT_TRUE(server);
    const int host = rawConnect(server->path());
    ASSERT_GE(host, 0);
    auto connection = server->accept(1000);
    ASSERT_TRUE(connection);

    // Each of the next six packets is malformed for the device side: an unknown type, a control
    // shorter or longer than 13 bytes, data with no payload, a host-bound answer, and a packet
    // beyond kMaxPacket. All must be skipped without ending the connection.
    rawSend(host, {'Z', 1, 2, 3});                              // unknown type
    rawSend(host, {'C', 4, 0x20, 0x22});                        // short control
    rawSend(host, Bytes(14, 'C'));                              // long control
    rawSend(host, {'D'});                                       // data without data
    rawSend(host, controlPacket('A', vusb::kControlStart, 1));  // an answer, wrong way
    Bytes oversized(vusb::kMaxPacket + 100, 'D');
    rawSend(host, oversized);
    rawSend(host, controlPacket('C', vusb::kControlSetTimeOut, 0x0102030405060708ull));
    rawSend(host, {'D', 'h', 'i'});

    // The first event is the control from the seventh packet, with its 64-bit value decoded back
    // byte for byte. This shows that the six packets before it were dropped.
    auto event = connection->next(1000);
    ASSERT_EQ(Kind::Control, event.kind);
    EXPECT_EQ(vusb::kControlSetTimeOut, event.code);
    EXPECT_EQ(0x0102030405060708ull, event.input);
    event = connection->next(1000);
    ASSERT_EQ(Kind::Data, event.kind);
    EXPECT_EQ((Bytes{'h', 'i'}), event.data);
    EXPECT_EQ(Kind::TimeOut, connection->next(0).kind);

    close(host);
    // After the host closes, Closed is reported and stays so on later calls.
    EXPECT_EQ(Kind::Closed, connection->next(1000).kind);
    EXPECT_EQ(Kind::Closed, connection->next(0).kind);
    EXPECT_FALSE(connection->send(Bytes{1}));  // no SIGPIPE
}

TEST(VirtualUsb, HostKeepsDataThatArrivesDuringAControlRequest) {
    auto server = vusb::DeviceServer::create("EMU0001");
    ASSERT_TRUE(server);
    auto host = vusb::HostDevice::open(server->path());
    ASSERT_TRUE(host);
    auto device = server->accept(1000);
    ASSERT_TRUE(device);

    // Queued before the request: garbage, data, a short answer and a stale
    // answer of another request, then the answer itself.
    rawSend(device->fd(), {'Z', 9});
    // Queued ahead of the answer the host waits for: the garbage and a 3-byte answer are dropped,
    // and the data 'a','b' is kept in the host's pending buffer. The Start answer is skipped
    // because it belongs to another request.
    ASSERT_TRUE(device->send(Bytes{'a', 'b'}));
    rawSend(device->fd(), {'A', 1, 2});
    ASSERT_TRUE(device->answer(vusb::kControlStart, 7));
    ASSERT_TRUE(device->answer(vusb::kControlStop, 0xFFFFFFFF00000001ull));
    uint64_t output = 0;
    ASSERT_TRUE(host->control(vusb::kControlStop, 0, &output, 1000));
    EXPECT_EQ(0xFFFFFFFF00000001ull, output);
    auto event = device->next(1000);
    ASSERT_EQ(Kind::Control, event.kind);
    EXPECT_EQ(vusb::kControlStop, event.code);

    // Two bytes wait. A one-byte read takes 'a' and leaves 'b', which discardPending then drops.
    EXPECT_EQ(2u, host->pendingSize());
    uint8_t buffer[8] = {};
    ASSERT_EQ(1, host->read({buffer, 1}, 0));
    EXPECT_EQ('a', buffer[0]);
    host->discardPending();
    EXPECT_EQ(0, host->read(buffer, 0));  // nothing left: time-out

    // A poll answered 0 still reports data the device sent before answering.
    ASSERT_TRUE(device->send(Bytes{'c'}));
    ASSERT_TRUE(device->answer(vusb::kControlPoll, 0));
    ASSERT_TRUE(host->control(vusb::kControlPoll, 0, &output, 1000));
    // The output is 1 although the device answered 0, because the byte 'c' reached the host before
    // the answer.
    EXPECT_EQ(1u, output);
    ASSERT_EQ(1, host->read(buffer, 0));
    EXPECT_EQ('c', buffer[0]);
    // With no answer queued and a zero wait, control fails instead of blocking.
    EXPECT_FALSE(host->control(vusb::kControlPoll, 0, &output, 0));  // no answer yet
}

TEST(VirtualUsb, DeviceSplitsDataIntoReadSizedPackets) {
    auto server = vusb::DeviceServer::create("EMU0001");
    ASSERT_TRUE(server);
    auto host = vusb::HostDevice::open(server->path());
    ASSERT_TRUE(host);
    auto device = server->accept(1000);
    ASSERT_TRUE(device);
    Bytes data(2500, 0x5A);
    ASSERT_TRUE(device->send(data));
    Bytes buffer(4096);
    // The 2500 bytes arrive as 1024, 1024 and 452 (2500 minus 2048) although the buffer holds
    // 4096, so each read returns at most one packet.
    EXPECT_EQ(1024, host->read(buffer, 1000));
    EXPECT_EQ(1024, host->read(buffer, 1000));
    EXPECT_EQ(452, host->read(buffer, 1000));

    // Host writes are bounded by kMaxWrite.
    EXPECT_FALSE(host->write(Bytes(vusb::kMaxWrite + 1, 1)));
    // An empty write is refused too, while exactly kMaxWrite bytes go through as a single Data
    // event.
    EXPECT_FALSE(host->write(Bytes{}));
    EXPECT_TRUE(host->write(Bytes(vusb::kMaxWrite, 1)));
    auto event = device->next(1000);
    ASSERT_EQ(Kind::Data, event.kind);
    EXPECT_EQ(vusb::kMaxWrite, event.data.size());
}

TEST(VirtualUsb, OversizedOrVanishingDeviceBreaksTheHostWithoutSignals) {
    auto server = vusb::DeviceServer::create("EMU0001");
    ASSERT_TRUE(server);
    auto host = vusb::HostDevice::open(server->path());
    ASSERT_TRUE(host);
    auto device = server->accept(1000);
    ASSERT_TRUE(device);
    Bytes oversized(vusb::kMaxPacket + 1, 'D');
    rawSend(device->fd(), oversized);
    uint8_t buffer[16];
    // One packet over kMaxPacket makes the host's read return -1. The host then stays broken, so
    // the next write fails as well.
    EXPECT_EQ(-1, host->read(buffer, 1000));
    EXPECT_FALSE(host->write(Bytes{1}));

    auto second = vusb::HostDevice::open(server->path());
    ASSERT_TRUE(second);
    auto secondDevice = server->accept(1000);
    ASSERT_TRUE(secondDevice);
    // Dropping the device end of the second connection makes read, write and control all fail, and
    // no SIGPIPE ends the test.
    secondDevice.reset();
    EXPECT_EQ(-1, second->read(buffer, 1000));
    EXPECT_FALSE(second->write(Bytes{1}));
    EXPECT_FALSE(second->control(vusb::kControlPoll, 0, nullptr, 1000));
}

}  // namespace
