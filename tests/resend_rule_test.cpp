// The rule for sending a request a second time.
#include "resend_rule.h"

#include <gtest/gtest.h>

namespace tavrolin {
namespace {

TEST(ResendRule, OnlyWhenTheServerCannotHaveProcessedIt) {
    struct Case {
        ResendAttempt attempt;
        Resend expected;
    };
    const Case cases[] = {
        {{false, false, false}, Resend::nothing_written},
        {{true, false, false}, Resend::refused},  // written, then the connection ended: maybe processed
        {{true, true, false}, Resend::refused_stream},
        {{false, true, false}, Resend::refused_stream},
        {{true, true, true}, Resend::refused},  // refused again: not a third time
        {{false, false, true}, Resend::nothing_written},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resend_decision(c.attempt), c.expected)
            << c.attempt.request_written << c.attempt.stream_refused << c.attempt.sent_again;
}

TEST(ResendRule, LibcurlNotes) {
    EXPECT_TRUE(refused_stream_note("[HTTP/2] [3] REFUSED_STREAM, try again on a new connection\n"));
    EXPECT_TRUE(refused_stream_note("REFUSED_STREAM, retrying a fresh connect\n"));
    EXPECT_FALSE(refused_stream_note("[HTTP/2] [3] RST_STREAM INTERNAL_ERROR\n"));
    EXPECT_FALSE(refused_stream_note("Connection died, retrying a fresh connect (retry count: 1)\n"));
    EXPECT_TRUE(connection_closed_note("[HTTP/2] [0] ingress: connection closed\n"));
    EXPECT_FALSE(connection_closed_note("[HTTP/2] [1] closing stream\n"));
}

}  // namespace
}  // namespace tavrolin
