/*
 * Maps a device type, and for one type the open text, to a newly created link channel through an
 * ordered table of rows. createChannel takes the first row whose type range contains the device
 * type and whose optional text test accepts. That row's factory builds the channel. A missing row,
 * a missing factory or a failed construction each become an error code rather than an exception.
 */
#include "channels.h"

#include <new>

#include "lanchannel.h"
#include "mailboxchannel.h"
#include "parallelio.h"
#include "serialchannel.h"
#include "tcpchannel.h"
#include "usbchannel.h"
#include "wirelet/wirelet.h"

namespace korvo::link {
namespace {

using Factory = std::unique_ptr<LinkChannel> (*)(int32_t deviceType, const char* text);

// The factories share one signature so the table can hold them, and all ignore the text. USB
// serves two rows, so the type tells the channel which one it is.
std::unique_ptr<LinkChannel> makeUsb(int32_t deviceType, const char*) {
    return std::make_unique<UsbChannel>(deviceType);
}

std::unique_ptr<LinkChannel> makeSerial(int32_t, const char*) {
    return std::make_unique<SerialChannel>();
}

std::unique_ptr<LinkChannel> makeMailbox(int32_t, const char*) {
    return std::make_unique<MailboxChannel>();
}

std::unique_ptr<LinkChannel> makeLan(int32_t, const char*) {
    return std::make_unique<LanChannel>();
}

std::unique_ptr<LinkChannel> makeTcp(int32_t, const char*) {
    return std::make_unique<TcpChannel>();
}

std::unique_ptr<LinkChannel> makeCard(int32_t deviceType, const char*) {
    return makeParallelCard(deviceType);
}

std::unique_ptr<LinkChannel> makePort(int32_t deviceType, const char*) {
    return makeParallelPort(deviceType);
}

std::unique_ptr<LinkChannel> makeShared(int32_t deviceType, const char*) {
    return makeSharedParallel(deviceType);
}

// "sim" in any case as the first three characters.
bool simulatorText(const char* text) {
    if (!text) return false;
    for (const char c : {'s', 'i', 'm'}) {
        if (*text == 0 || (*text | 0x20) != c) return false;
        ++text;
    }
    return true;
}

struct ChannelRow {
    int32_t first;
    int32_t last;
    const char* name;
    Factory factory;  // null: the channel is not available on this build (16016)
    bool (*text)(const char*) =
        nullptr;  // null: any text; else the row applies when it answers true
};

// One row per device-type range. Type 3 selects by text: "sim..." (any case)
// is the simulator mailbox, any other text a TCP host. Type 16 is unassigned.
constexpr ChannelRow kChannels[] = {
    {WIRELET_DEV_SERIAL, WIRELET_DEV_SERIAL, "serial port", makeSerial},
    {WIRELET_DEV_LAN, WIRELET_DEV_LAN, "LAN emulator", makeLan},
    {WIRELET_DEV_TCP_OR_SIM, WIRELET_DEV_TCP_OR_SIM, "simulator mailbox", makeMailbox,
     simulatorText},
    {WIRELET_DEV_TCP_OR_SIM, WIRELET_DEV_TCP_OR_SIM, "TCP stream", makeTcp},
    {WIRELET_DEV_PARA_CARD_NT, WIRELET_DEV_PARA_CARD_9X, "parallel interface card", makeCard},
    {WIRELET_DEV_LPT_EPP, WIRELET_DEV_LPT_BEST, "parallel port", makePort},
    {WIRELET_DEV_USB, WIRELET_DEV_USB, "USB emulator", makeUsb},
    {WIRELET_DEV_DC_CTRL_FIRST, WIRELET_DEV_DC_CTRL_LAST, "shared parallel control", makeShared},
    {WIRELET_DEV_QRTV_CTRL_FIRST, WIRELET_DEV_QRTV_CTRL_LAST, "QRTV shared parallel control",
     makeShared},
    {WIRELET_DEV_USB_QRTV_CTRL, WIRELET_DEV_USB_QRTV_CTRL, "QRTV shared USB control", makeUsb},
};

}  // namespace

// Row order decides the type shared by TCP and the simulator. The simulator row comes first, and
// any text simulatorText rejects, null included, falls through to the TCP row. Exceptions from a
// factory, such as allocation failure, are swallowed and reported as an open failure, the same as
// a null result.
ChannelChoice createChannel(int32_t deviceType, const char* text) {
    ChannelChoice choice;
    for (const ChannelRow& row : kChannels) {
        if (deviceType < row.first || deviceType > row.last) continue;
        if (row.text && !row.text(text)) continue;
        // A null factory ends the search instead of trying later rows.
        if (!row.factory) {
            choice.error = WIRELET_ERR_PLATFORM;
            return choice;
        }
        try {
            choice.channel = row.factory(deviceType, text);
        } catch (...) {
        }
        if (!choice.channel) choice.error = WIRELET_ERR_OPEN_FAILED;
        return choice;
    }
    choice.error = WIRELET_ERR_BAD_DEVICE_TYPE;
    return choice;
}

}  // namespace korvo::link
