/*
 * Tests the host layer that asks the user questions. ConsoleHost prompts on one descriptor and
 * reads answers from another. It answers by itself when input is not a terminal, and it turns
 * Ctrl-C into a progress cancel. ScriptedHost answers from queues and records every call.
 * PipedConsole gives the console pipes so the tests can read back what it printed, and a
 * pseudo-terminal plays the user for the terminal case. Other cases check the default answers and
 * how ScopedHost swaps and restores the process-wide host().
 */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "korvo/platform/consolehost.h"
#include "korvo/platform/scriptedhost.h"

using namespace korvo::platform;

namespace {

// Reads what is waiting in a non-blocking descriptor.
std::string drain(int fd) {
    // Stops when read returns 0 or -1. The pipe is non-blocking, so an empty pipe ends the loop
    // with EAGAIN instead of waiting on a writer that is still open.
    std::string out;
    char buffer[512];
    ssize_t count;
    while ((count = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(count));
    return out;
}

// A console host whose input is a pipe (no terminal) and whose output we read.
class PipedConsole : public testing::Test {
protected:
    // The input pipe means the console's input is not a terminal. KORVO_HOST_ANSWER is cleared so
    // that a value left in the environment cannot steer the answers.
    void SetUp() override {
        ASSERT_EQ(pipe(m_in), 0);
        ASSERT_EQ(pipe2(m_out, O_NONBLOCK), 0);
        unsetenv("KORVO_HOST_ANSWER");
    }
    void TearDown() override {
        for (int fd : {m_in[0], m_in[1], m_out[0], m_out[1]}) close(fd);
    }
    int m_in[2] = {-1, -1};
    int m_out[2] = {-1, -1};
};

TEST_F(PipedConsole, WithoutTerminalGivesTheSafeOrConfiguredAnswer) {
    ConsoleHost console(m_in[0], m_out[1]);
    // Without a terminal nothing is read. YesNo gives Yes, OkCancel and YesNoCancel give Cancel,
    // and Ok gives Ok.
    EXPECT_EQ(
        console.messageBox("Timeout Error", "Execution stop?", Buttons::YesNo, Icon::Question),
        Answer::Yes);
    EXPECT_EQ(console.messageBox("Warning", "We should download new firmware.", Buttons::OkCancel,
                                 Icon::Warning),
              Answer::Cancel);
    EXPECT_EQ(console.messageBox("c", "t", Buttons::Ok, Icon::None), Answer::Ok);
    EXPECT_EQ(console.messageBox("c", "t", Buttons::YesNoCancel, Icon::None), Answer::Cancel);
    const std::string shown = drain(m_out[0]);
    EXPECT_NE(shown.find("Timeout Error: Execution stop?\n(no terminal: Yes)\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("Warning: We should download new firmware.\n(no terminal: Cancel)\n"),
              std::string::npos);

    // The environment picks the nearest button offered; a per-host setting wins over it.
    const struct {
        const char* variable;
        Buttons buttons;
        Answer expected;
    } cases[] = {
        {"ok", Buttons::OkCancel, Answer::Ok},     {"YES", Buttons::OkCancel, Answer::Ok},
        {"no", Buttons::OkCancel, Answer::Cancel}, {"no", Buttons::YesNo, Answer::No},
        {"cancel", Buttons::YesNo, Answer::No},    {"ok", Buttons::YesNo, Answer::Yes},
        {"no", Buttons::Ok, Answer::Ok},           {"no", Buttons::YesNoCancel, Answer::No},
        {"rubbish", Buttons::YesNo, Answer::Yes},
    };
    // The variable is matched without regard to case ("YES") and mapped to a button the set
    // offers. Yes becomes Ok and ok becomes Yes, cancel becomes No, and no becomes Cancel where
    // the set lacks those buttons. An unknown word falls back to the set's default.
    for (const auto& c : cases) {
        setenv("KORVO_HOST_ANSWER", c.variable, 1);
        EXPECT_EQ(console.unattendedAnswer(c.buttons), c.expected) << c.variable;
    }
    setenv("KORVO_HOST_ANSWER", "yes", 1);
    // The per-host default No for YesNo beats the environment's "yes". The default set for
    // OkCancel names a button that set does not offer, so OkCancel still follows the environment
    // to Ok.
    console.setDefaultAnswer(Buttons::YesNo, Answer::No);
    console.setDefaultAnswer(Buttons::OkCancel, Answer::No);  // not offered: ignored
    EXPECT_EQ(console.messageBox("c", "t", Buttons::YesNo, Icon::None), Answer::No);
    EXPECT_EQ(console.messageBox("c", "t", Buttons::OkCancel, Icon::None), Answer::Ok);
    EXPECT_EQ(console.inputBox("gets()", "", 249), std::nullopt);
}

TEST_F(PipedConsole, ControlCharactersAreNotPassedToTheTerminal) {
    ConsoleHost console(m_in[0], m_out[1]);
    console.messageBox("puts(...)", "a\x1b]0;title\x07z\n", Buttons::Ok, Icon::None);
    // ESC and BEL each become '?', so the text cannot drive the terminal, while printable
    // characters pass through unchanged.
    EXPECT_EQ(drain(m_out[0]), "puts(...): a?]0;title?z\n");
}

TEST_F(PipedConsole, CtrlCCancelsTheOpenProgressFromDispatch) {
    // SIGINT is ignored first so that raise() cannot end the test. This also lets the check after
    // progressClose see that disposition restored.
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignoring, nullptr);

    ConsoleHost console(m_in[0], m_out[1]);
    int cancels = 0;
    console.progressOpen("Loading", "0 %", [&] { ++cancels; });
    // One raised SIGINT makes exactly one dispatchOne report it, and the cancel function runs
    // once.
    EXPECT_FALSE(console.dispatchOne());
    raise(SIGINT);
    EXPECT_TRUE(console.dispatchOne());
    EXPECT_FALSE(console.dispatchOne());
    EXPECT_EQ(cancels, 1);
    console.progressClose();

    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);  // the previous handler is back
    raise(SIGINT);                       // ignored again
    EXPECT_FALSE(console.dispatchOne());

    // Without a cancel function Ctrl-C is left alone.
    console.progressOpen("Monitor Downloading", "Now downloading new Monitor firmware.", nullptr);
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    console.progressClose();
    // Each progressOpen prints "caption: text" on its own line, and nothing else reaches the
    // output.
    EXPECT_EQ(drain(m_out[0]),
              "Loading: 0 %\nMonitor Downloading: Now downloading new Monitor firmware.\n");
}

// The console host at a terminal: a pseudo-terminal stands in for the user.
TEST(ConsoleAtTerminal, ReadsTypedAnswersAndLines) {
    // The master end types as the user. The slave end is both input and output of the console, and
    // O_NOCTTY keeps it from becoming the controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    unsetenv("KORVO_HOST_ANSWER");
    ConsoleHost console(terminal, terminal);
    const auto type = [&](std::string_view text) {
        ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };

    type("n\n");
    EXPECT_EQ(console.messageBox("Timeout Error", "Execution stop?", Buttons::YesNo, Icon::None),
              Answer::No);
    type("maybe\nok\nC\n");  // asked again until an offered answer comes
    EXPECT_EQ(console.messageBox("c", "t", Buttons::YesNoCancel, Icon::None), Answer::Cancel);
    type("\n");  // Enter takes the default
    EXPECT_EQ(console.messageBox("c", "t", Buttons::OkCancel, Icon::None), Answer::Cancel);
    type("o\n");
    EXPECT_EQ(console.messageBox("c", "t", Buttons::OkCancel, Icon::None), Answer::Ok);
    type("h\xC3\xA9llo\n");
    // With a limit of 2, 'h' fits but the two-byte character after it does not, so only "h" comes
    // back.
    EXPECT_EQ(console.inputBox("gets()", ">", 2), "h");  // never half a character
    type("hello world\n");
    EXPECT_EQ(console.inputBox("gets()", ">", 249), "hello world");
    close(terminal);
    close(master);
}

TEST(HostDefaults, SafeAnswersAreOfferedButtons) {
    for (Buttons b : {Buttons::Ok, Buttons::OkCancel, Buttons::YesNo, Buttons::YesNoCancel}) {
        // Each default answer must be one of the buttons its set offers. YesNo has no Cancel and
        // YesNoCancel has no Ok.
        EXPECT_TRUE(offers(b, defaultAnswer(b)));
    }
    EXPECT_FALSE(offers(Buttons::YesNo, Answer::Cancel));
    EXPECT_FALSE(offers(Buttons::YesNoCancel, Answer::Ok));
}

TEST(HostInstallation, ScopedHostReplacesAndRestores) {
    EXPECT_NE(dynamic_cast<ConsoleHost*>(&host()), nullptr);
    ScriptedHost outer;
    {
        // ScopedHost installs its host for its lifetime and puts back the one it replaced when
        // destroyed. So leaving the inner scope returns to outer, not to the console.
        ScopedHost installed(outer);
        EXPECT_EQ(&host(), &outer);
        ScriptedHost inner;
        {
            ScopedHost nested(inner);
            EXPECT_EQ(&host(), &inner);
        }
        EXPECT_EQ(&host(), &outer);
    }
    EXPECT_NE(dynamic_cast<ConsoleHost*>(&host()), nullptr);
}

TEST(ScriptedHost, AnswersFromTheQueueThenTheDefaultAndRecordsEverything) {
    ScriptedHost scripted;
    scripted.queueAnswer(Answer::No);
    scripted.queueInput("typed text");
    // The queued No is used by the first box. With the queue empty, the second box falls back to
    // the OkCancel default Cancel and is marked defaulted. After setDefaultAnswer, the third box
    // gets Ok.
    EXPECT_EQ(
        scripted.messageBox("Timeout Error", "Execution stop?", Buttons::YesNo, Icon::Question),
        Answer::No);
    EXPECT_EQ(scripted.messageBox("Warning", "w", Buttons::OkCancel, Icon::Warning),
              Answer::Cancel);
    scripted.setDefaultAnswer(Answer::Ok);
    EXPECT_EQ(scripted.messageBox("Warning", "w", Buttons::OkCancel, Icon::Warning), Answer::Ok);
    // Queued input is cut to the 5-byte limit. A second inputBox with nothing queued gives no text
    // and is marked defaulted.
    EXPECT_EQ(scripted.inputBox("gets()", "", 5), "typed");
    EXPECT_EQ(scripted.inputBox("gets()", "", 5), std::nullopt);
    scripted.beep();
    EXPECT_EQ(scripted.pendingAnswers(), 0u);

    const auto& calls = scripted.calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, HostCall::Kind::MessageBox);
    EXPECT_EQ(calls[0].caption, "Timeout Error");
    EXPECT_EQ(calls[0].text, "Execution stop?");
    EXPECT_EQ(calls[0].buttons, Buttons::YesNo);
    EXPECT_EQ(calls[0].icon, Icon::Question);
    EXPECT_FALSE(calls[0].defaulted);
    EXPECT_TRUE(calls[1].defaulted);
    EXPECT_EQ(calls[1].answer, Answer::Cancel);
    EXPECT_EQ(calls[3].kind, HostCall::Kind::InputBox);
    EXPECT_EQ(calls[3].input, "typed");
    EXPECT_EQ(calls[3].maxLength, 5u);
    EXPECT_TRUE(calls[4].defaulted);
    EXPECT_EQ(calls[5].kind, HostCall::Kind::Beep);
}

TEST(ScriptedHost, CancelPressedAtTheChosenDispatch) {
    ScriptedHost scripted;
    int cancels = 0;
    std::vector<int> stops;
    // Dispatch 3 presses Cancel, which runs the cancel function and returns true. The onDispatch
    // hook receives each dispatch number, and returning true at 5 also makes dispatchOne true
    // without calling cancel, so cancels stays 1.
    scripted.cancelAtDispatch(3);
    scripted.onDispatch([&](int n) {
        if (n != 5) return false;
        stops.push_back(n);
        return true;
    });
    scripted.progressOpen("Loading", "0 %", [&] { ++cancels; });
    scripted.progressText(" 50 %");
    std::vector<bool> results;
    for (int i = 0; i < 5; ++i) results.push_back(scripted.dispatchOne());
    scripted.progressClose();

    EXPECT_EQ(results, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(stops, std::vector<int>{5});
    EXPECT_EQ(scripted.dispatchCount(), 5);
    EXPECT_FALSE(scripted.progressIsOpen());
    const auto& calls = scripted.calls();
    // Only the progress calls are recorded; the five dispatches add nothing to calls.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, HostCall::Kind::ProgressOpen);
    EXPECT_TRUE(calls[0].cancellable);
    EXPECT_EQ(calls[1].text, " 50 %");
    EXPECT_EQ(calls[2].kind, HostCall::Kind::ProgressClose);

    // A progress without a Cancel button cannot be cancelled.
    ScriptedHost plain;
    plain.cancelAtDispatch(1);
    plain.progressOpen("Monitor Downloading", "Now downloading new Monitor firmware.", nullptr);
    // With no cancel function, the cancel at dispatch 1 has nothing to press, so dispatchOne stays
    // false.
    EXPECT_FALSE(plain.dispatchOne());
}

}  // namespace
