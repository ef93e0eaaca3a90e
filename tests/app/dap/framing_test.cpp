// The adapter's message framing: whole bodies out of arbitrarily cut input, and a broken or
// hostile header ends the stream without buffering beyond the limits.
#include "framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvo::dap::MessageReader;
using Result = MessageReader::Result;

// Calls next until it returns something other than Message and collects each body in order. The
// last call's result goes to last when it is given, so a caller can tell NeedMore from Error. body
// and error are reused across calls.
std::vector<std::string> drain(MessageReader& reader, Result* last = nullptr) {
    std::vector<std::string> bodies;
    std::string body, error;
    for (;;) {
        const Result r = reader.next(body, error);
        if (r != Result::Message) {
            if (last) *last = r;
            return bodies;
        }
        bodies.push_back(body);
    }
}

// The stream holds three frames: one made by frameMessage, one written by hand with a lower-case
// header name, two spaces before the value and an unknown header, and an empty body. It is cut
// into pieces of 1 byte, 3 bytes and the whole stream.
TEST(DapFraming, BodiesComeWholeHoweverTheInputIsCut) {
    const std::string stream = korvo::dap::frameMessage(R"({"seq":1})") +
                               "content-length:  2\r\nX-Other: y\r\n\r\n{}" +
                               korvo::dap::frameMessage("");
    for (std::size_t piece : {std::size_t(1), std::size_t(3), stream.size()}) {
        MessageReader reader;
        std::vector<std::string> bodies;
        // The reader is drained after every feed, so a frame split anywhere must wait for its
        // remaining bytes. Each whole frame must still come out exactly once.
        for (std::size_t i = 0; i < stream.size(); i += piece) {
            reader.feed(stream.substr(i, piece));
            for (std::string& b : drain(reader)) bodies.push_back(b);
        }
        EXPECT_EQ(bodies, (std::vector<std::string>{R"({"seq":1})", "{}", ""})) << piece;
        EXPECT_EQ(reader.pending(), 0u);
    }
}

TEST(DapFraming, ATruncatedBodyStaysPending) {
    MessageReader reader;
    // The header promises 10 bytes, but only the 5 bytes of {"a": follow.
    reader.feed("Content-Length: 10\r\n\r\n{\"a\":");
    Result r{};
    EXPECT_TRUE(drain(reader, &r).empty());
    EXPECT_EQ(r, Result::NeedMore);
    EXPECT_GT(reader.pending(), 0u);  // the caller sees the cut message at the end of input
}

TEST(DapFraming, BrokenHeadersEndTheStream) {
    struct Case {
        const char* name;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"huge length", "Content-Length: 99999999999\r\n\r\n"},
        {"beyond size_t", "Content-Length: 999999999999999999999999999\r\n\r\n"},
        {"negative", "Content-Length: -5\r\n\r\n"},
        {"not a number", "Content-Length: 12abc\r\n\r\n"},
        {"empty value", "Content-Length:\r\n\r\n"},
        {"missing", "Content-Type: x\r\n\r\n{}"},
        {"twice", "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}"},
        {"no colon", "garbage\r\n\r\n"},
        {"endless header", std::string(20000, 'a')},
    };
    for (const Case& c : cases) {
        // The second argument bounds the body, as the limit test below shows with 16. The
        // 20000-byte header with no line end and the 99999999999 length both exceed these limits.
        MessageReader reader(8192, 1 << 20);
        reader.feed(c.input);
        Result r{};
        EXPECT_TRUE(drain(reader, &r).empty()) << c.name;
        EXPECT_EQ(r, Result::Error) << c.name;
        // Nothing is kept, and the stream stays broken.
        EXPECT_EQ(reader.pending(), 0u) << c.name;
        // A well-formed frame fed after an error still yields nothing and Error again.
        reader.feed(korvo::dap::frameMessage("{}"));
        EXPECT_TRUE(drain(reader, &r).empty()) << c.name;
        EXPECT_EQ(r, Result::Error) << c.name;
    }
}

TEST(DapFraming, ABodyAtTheLimitPassesOneAboveDoesNot) {
    MessageReader reader(8192, 16);
    reader.feed(korvo::dap::frameMessage(std::string(16, 'x')));
    EXPECT_EQ(drain(reader).size(), 1u);
    // The 17-byte case fails on its header alone, before any body byte has arrived.
    reader.feed("Content-Length: 17\r\n\r\n");
    Result r{};
    drain(reader, &r);
    EXPECT_EQ(r, Result::Error);
}

}  // namespace
