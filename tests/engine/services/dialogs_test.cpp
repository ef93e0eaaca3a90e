// The console stand-ins, the generic progress dialog and the message pump, all
// seen through a scripted host.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <korvo/platform/scriptedhost.h>
#include <korvoeng/services.h>

#include "sandbox.h"

namespace {

using korvo::platform::HostCall;
using Kind = korvo::platform::HostCall::Kind;

// The ScriptedHost is installed for each test, so every message box, beep, input box and progress
// call the services make is recorded in order in host.calls().
class Services : public testing::Test {
protected:
    // Keeps the recorded order of the calls of one kind.
    std::vector<HostCall> callsOf(Kind kind) const {
        std::vector<HostCall> found;
        for (const HostCall& call : host.calls()) {
            if (call.kind == kind) found.push_back(call);
        }
        return found;
    }
    // The texts actually drawn into the progress dialog, in order. Redraws that were skipped are
    // missing.
    std::vector<std::string> progressTexts() const {
        std::vector<std::string> texts;
        for (const HostCall& call : callsOf(Kind::ProgressText)) texts.push_back(call.text);
        return texts;
    }

    korvo::platform::ScriptedHost host;
    korvo::platform::ScopedHost installed{host};
};

// Each console output shows an Ok message box and beeps once. fputs, fputc and fprintf to the
// console share the "puts(...)" caption. Return values follow their C counterparts: 5 characters
// for "x=5 y", 3 for "007". P_exit returns, so the calls after it still run.
TEST_F(Services, ConsoleOutputShowsBeepingMessageBoxes) {
    EXPECT_EQ(P_printf("x=%d %s", 5, "y"), 5);
    EXPECT_EQ(P_puts("hello"), 0);
    P_exit(-42);
    EXPECT_EQ(P_fputs("to stdout", P_CONSOLE_OUT), 0);
    EXPECT_EQ(P_fputc('!', P_CONSOLE_ERR), '!');
    EXPECT_EQ(P_fprintf(P_CONSOLE_OUT, "%03d", 7), 3);

    const auto boxes = callsOf(Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 6u);
    const std::pair<const char*, const char*> expected[] = {
        {"printf(...)", "x=5 y"},   {"puts(...)", "hello"}, {"exit(...)", "-42"},
        {"puts(...)", "to stdout"}, {"puts(...)", "!"},     {"puts(...)", "007"},
    };
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].caption, expected[i].first);
        EXPECT_EQ(boxes[i].text, expected[i].second);
        EXPECT_EQ(boxes[i].buttons, korvo::platform::Buttons::Ok);
    }
    EXPECT_EQ(callsOf(Kind::Beep).size(), 6u);
    // The console input is not an output.
    EXPECT_EQ(P_fputc('x', P_CONSOLE_IN), P_EOF);
}

// A 400-character answer is cut to P_GETS_MAX characters plus the terminator. A cancelled input
// returns nullptr and leaves an empty string.
TEST_F(Services, GetsCopiesAtMost249CharactersAndReportsCancel) {
    host.queueInput("typed line");
    host.queueInput(std::string(400, 'k'));
    host.queueInput(std::nullopt);

    // Eight '#' guard bytes after room for P_GETS_MAX characters and the terminator. They show
    // that nothing is written past that room.
    char buffer[P_GETS_MAX + 1 + 8];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(P_gets(buffer), buffer);
    EXPECT_STREQ(buffer, "typed line");

    ASSERT_EQ(P_gets(buffer), buffer);
    EXPECT_EQ(std::strlen(buffer), static_cast<std::size_t>(P_GETS_MAX));
    EXPECT_EQ(std::string(buffer + P_GETS_MAX + 1, 8), std::string(8, '#'));

    EXPECT_EQ(P_gets(buffer), nullptr);
    EXPECT_EQ(buffer[0], '\0');

    const auto asked = callsOf(Kind::InputBox);
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].caption, "gets()");
    EXPECT_EQ(asked[0].maxLength, static_cast<std::size_t>(P_GETS_MAX));
    EXPECT_EQ(callsOf(Kind::Beep).size(), 3u);
}

// Each read on the console input asks for a new line. After 'x' the rest of "xyz" is not returned,
// and an empty line reads as '\n'. fgets with size 4 gets "lin".
TEST_F(Services, ConsoleInputHandleReadsTypedLines) {
    host.queueInput("xyz");
    host.queueInput("");
    host.queueInput("line");
    host.queueInput(std::nullopt);
    EXPECT_EQ(P_fgetc(P_CONSOLE_IN), 'x');
    EXPECT_EQ(P_fgetc(P_CONSOLE_IN), '\n');  // an empty line
    char buffer[4];
    ASSERT_NE(P_fgets(buffer, sizeof buffer, P_CONSOLE_IN), nullptr);
    EXPECT_STREQ(buffer, "lin");
    EXPECT_EQ(P_fgetc(P_CONSOLE_IN), P_EOF);  // cancelled
}

// The maximum length of 6 cuts every text. "   50 % more" cuts to the same "   50 " and the second
// "51 %" repeats the last text, so neither is drawn. Passing EVT_Cancel makes the dialog
// cancellable.
TEST_F(Services, GenericDialogRedrawsOnlyChangedTextsCutToTheMaximum) {
    const XdbWindow dialog =
        xdbCreateGenericDialog(0, "Loading", "Reading symbols.", 6, &EVT_Cancel);
    ASSERT_NE(dialog, 0u);
    const auto opened = callsOf(Kind::ProgressOpen);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].caption, "Loading");
    EXPECT_EQ(opened[0].text, "Reading symbols.");
    EXPECT_TRUE(opened[0].cancellable);

    xdbRedrawGenericDialog("   50 %", 0);       // cut to six characters
    xdbRedrawGenericDialog("   50 % more", 1);  // the same six characters
    xdbRedrawGenericDialog("51 %", 0);
    xdbRedrawGenericDialog("51 %", 0);
    EXPECT_EQ(progressTexts(), (std::vector<std::string>{"   50 ", "51 %"}));
    // Pending messages are dispatched before and after each redraw.
    EXPECT_GE(host.dispatchCount(), 8);

    // A handle that is not the open dialog is ignored.
    xdbDestroyGenericDialog(dialog + 1);  // not the open dialog
    EXPECT_TRUE(host.progressIsOpen());
    xdbDestroyGenericDialog(dialog);
    EXPECT_FALSE(host.progressIsOpen());
    xdbRedrawGenericDialog("after", 0);  // no dialog: nothing drawn
    EXPECT_EQ(progressTexts().size(), 2u);
}

// A null cancel function gives no cancel button. A maximum of 10000 is still capped, so a
// 400-character text is drawn as 255.
TEST_F(Services, GenericDialogWithoutCancelFunctionHasNoCancelButtonAndLimitsAt255) {
    const XdbWindow dialog = xdbCreateGenericDialog(0, "T", "t", 10000, nullptr);
    const auto opened = callsOf(Kind::ProgressOpen);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0].cancellable);
    xdbRedrawGenericDialog(std::string(400, 'w').c_str(), 0);
    ASSERT_EQ(progressTexts().size(), 1u);
    EXPECT_EQ(progressTexts()[0].size(), 255u);

    // A second dialog replaces the first.
    const XdbWindow second = xdbCreateGenericDialog(0, "U", "u", 0, nullptr);
    // Opening a second dialog closes the first once and returns a new handle.
    EXPECT_NE(second, dialog);
    EXPECT_EQ(callsOf(Kind::ProgressClose).size(), 1u);
    EXPECT_EQ(host.progressTitle(), "U");
    xdbDestroyGenericDialog(second);
    EXPECT_FALSE(host.progressIsOpen());
}

// XDB_EventLoop dispatches until the host reports none left. With 2 pending that takes 3 dispatch
// calls. It returns 1 only when a cancel request is set and a message was dispatched, and that
// return clears the request.
TEST_F(Services, EventLoopReturnsOneOnlyWhenAMessageWasDispatchedWhileCancelled) {
    // Two pending messages: calls 1 and 2 dispatch one each, call 3 finds none.
    int pending = 0;
    host.onDispatch([&](int) {
        if (pending == 0) return false;
        --pending;
        return true;
    });

    pending = 2;
    EXPECT_EQ(XDB_EventLoop(), 0);  // no cancel: the queue is emptied
    EXPECT_EQ(host.dispatchCount(), 3);

    EVT_Cancel();
    EXPECT_EQ(XDB_EventLoop(), 0);  // empty queue: the request stays
    pending = 1;
    EXPECT_EQ(XDB_EventLoop(), 1);  // seen after the next dispatched message
    pending = 1;
    EXPECT_EQ(XDB_EventLoop(), 0);  // and cleared
}

// The scripted host presses the cancel button during the next dispatch. That runs EVT_Cancel,
// which was given at creation, so the first loop returns 1 and the second returns 0.
TEST_F(Services, CancelButtonRaisesTheRequestSeenByTheEventLoop) {
    const XdbWindow dialog = xdbCreateGenericDialog(0, "Step", "Stepping.", 40, &EVT_Cancel);
    host.cancelAtDispatch(host.dispatchCount() + 1);
    EXPECT_EQ(XDB_EventLoop(), 1);
    EXPECT_EQ(XDB_EventLoop(), 0);
    xdbDestroyGenericDialog(dialog);
}

// The percentage is the file position over its size, 1000 bytes here. Position 5 is still "0 %",
// so no redraw. 500 gives "50 %" and the end gives "100 %". A repeated percentage is not drawn
// again.
TEST_F(Services, MonitorProgressRedrawsWhenThePercentageChanges) {
    const std::string path = korvo::test::sandboxDirectory() + "/monitor.mot";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(1000, 'S');
    }
    // A positive handle means the open succeeded.
    const int32_t file = P_fopen(path.c_str(), "r");
    ASSERT_GT(file, 0);

    const XdbWindow dialog = xdbCreateMonitorDialog(0);
    const auto opened = callsOf(Kind::ProgressOpen);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].caption, "Monitor Downloading");
    EXPECT_EQ(opened[0].text, "Now downloading new Monitor firmware.");
    EXPECT_FALSE(opened[0].cancellable);

    char chunk[5];
    xdbMonitorRedraw(file);
    P_fread(chunk, 1, 5, file);
    xdbMonitorRedraw(file);  // still 0 %
    P_fseek(file, 500, P_SEEK_SET);
    xdbMonitorRedraw(file);
    P_fseek(file, 0, P_SEEK_END);
    xdbMonitorRedraw(file);
    xdbMonitorRedraw(file);
    EXPECT_EQ(progressTexts(), (std::vector<std::string>{"0 %", "50 %", "100 %"}));

    // A new monitor dialog starts over.
    xdbDestroyGenericDialog(dialog);
    // The new dialog has no last percentage yet, so "100 %" is drawn again and makes the fourth
    // text.
    xdbCreateMonitorDialog(0);
    xdbMonitorRedraw(file);
    EXPECT_EQ(progressTexts().back(), "100 %");
    EXPECT_EQ(progressTexts().size(), 4u);
    P_fclose(file);
}

}  // namespace
