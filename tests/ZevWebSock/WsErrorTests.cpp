// The WebSocket layer's texts: the translation of error codes by value, the
// error and address texts, the statistics and the end-of-process summary,
// and the query text of a client's request.

#include "ZevWebSock/SockAddrInfo.h"
#include "ZevWebSock/WorkStats.h"
#include "ZevWebSock/WsError.h"
#include "ZevWebSock/details/WsConnect.h"

#include "Support/DeathTest.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace
{
    using namespace ZevWebSock;

    // Each row pairs a code from one category with the type expected for its number, without
    // regard to the category. Beast's websocket closed, Beast's timeout and the resolver's
    // host_not_found all have the value 1, so all three are expected as ClosedError.
    TEST(WsError, CodesTranslateByTheirValueOnly)
    {
        namespace e = boost::asio::error;
        const std::vector<std::pair<boost::system::error_code, WsErrorType::EnumType>> cases = {
            {boost::beast::websocket::error::closed, WsErrorType::ClosedError},
            {boost::beast::error::timeout, WsErrorType::ClosedError},
            {e::host_not_found, WsErrorType::ClosedError},          // value 1 of the resolver
            {e::eof, WsErrorType::ClosedError},
            {e::operation_aborted, WsErrorType::ClosedError},
            {e::address_in_use, WsErrorType::AddressInUseError},
            {e::access_denied, WsErrorType::AddressInUseError},
            {e::connection_refused, WsErrorType::AsioGenericError},
            {e::connection_reset, WsErrorType::AsioGenericError},
            {boost::beast::websocket::error::message_too_big, WsErrorType::AsioGenericError},
        };
        for (const auto& [code, type] : cases)
        {
            // Names the row in a failure, as the comparison below would otherwise not tell which
            // code was translated.
            SCOPED_TRACE(code.message());
            EXPECT_EQ(details::ToWsErrorType(code), WsErrorType(type));
        }
    }

    // The texts are built from the code's number, the caller's context and the system's message,
    // joined by " | ". The numbers are Linux errno values: 104 for a reset connection, 98 for an
    // address in use.
    TEST(WsError, Texts)
    {
        const boost::system::error_code reset = boost::asio::error::connection_reset;
        // An empty context drops its whole part, separator included, so no " |  | " is left in the
        // middle.
        EXPECT_EQ(details::ToString(reset, false, L""), L"104 | Connection reset by peer");
        EXPECT_EQ(details::ToString(reset, false, L"async_read failed"),
                  L"104 | async_read failed | Connection reset by peer");
        // The true flag appends a bracketed tail with the category and number. Only its start is
        // compared, so whatever follows 104 is left open.
        EXPECT_THAT(details::ToString(reset, true, L"ctx"),
                    testing::StartsWith(L"104 | ctx | Connection reset by peer [system:104"));
        // Type and text come from the same code: 104 is neither a closing nor an address code, so
        // the type is AsioGenericError.
        const WsError err = details::MakeWsError(reset, L"async_write failed");
        EXPECT_EQ(err.m_type, WsErrorType(WsErrorType::AsioGenericError));
        EXPECT_THAT(err.m_msg, testing::StartsWith(L"104 | async_write failed | "));
        EXPECT_EQ(WsError(WsErrorType::SendQueueLimitReachedError, L"Queue limit is reached").ToString(),
                  L"SendQueueLimitReachedError 'Queue limit is reached'");
        // For a system_error the number comes from its code and the "bind: " from the exception's
        // own text, so the operation is named even with an empty context.
        const boost::system::system_error bind(boost::asio::error::address_in_use, "bind");
        EXPECT_THAT(details::ToString(bind, L""), testing::StartsWith(L"98 | bind: Address already in use"));
    }

    TEST(SockAddrInfo, Text)
    {
        // An IPv6 host gets no square brackets: "::1:5" here is host ::1 with port 5.
        EXPECT_EQ((SockAddrInfo{ZevNet::HostAddr("127.0.0.1", 80), ZevNet::HostAddr("::1", 5)}.ToString()),
                  "local: 127.0.0.1:80; remote: ::1:5");
        EXPECT_EQ(SockAddrInfo{}.ToString(), "local: <empty>; remote: <empty>");
    }

    TEST(WsStats, TextsAndSummary)
    {
        // Fresh statistics show the socket counters as 0, but each traffic line as "n/a", because
        // there is no sample to give a minimum or an average.
        details::DetailStats stats;
        EXPECT_TRUE(stats.IsEmpty());
        EXPECT_EQ(stats.ToString(),
                  "Srv: 0; RegularWs: 0; IncomingWs: 0\nSendText: n/a\nSendBin: n/a\nRecvText: n/a\nRecvBin: n/a");
        stats.m_srv = 1;
        stats.m_incomingWs = 2;
        // The two samples make 1000 + 2072 = 3072 bytes: 3072 / 1024 gives "3.0K", and 3072 / 2
        // gives the average 1536.
        stats.m_sendText.Add(1000);
        stats.m_sendText.Add(2072);
        EXPECT_FALSE(stats.IsEmpty());
        EXPECT_EQ(stats.ToString(), "Srv: 1; RegularWs: 0; IncomingWs: 2\n"
                                    "SendText:  count 2, total 3.0K, avg 1536, min 1000, max 2072\n"
                                    "SendBin: n/a\nRecvText: n/a\nRecvBin: n/a");

        // A summary whose m_filled is not set reads "(bad)", which keeps one that was never filled
        // in apart from a real "OK".
        EXPECT_EQ(WorkStats().ToString(false), "(bad)");
        WorkStats summary;
        summary.m_filled = true;
        EXPECT_EQ(summary.ToString(false), "OK");
        // One nonzero leak counter is enough to replace "OK"; with true the detailed statistics
        // follow on the next line.
        summary.m_sockets = 1;
        EXPECT_EQ(summary.ToString(false), "leaked sockets 1");
        EXPECT_THAT(summary.ToString(true), testing::StartsWith("leaked sockets 1\nSrv: 0;"));
        // A process without WebSockets so far.
        EXPECT_EQ(FinalizeThreadApi(false).ToString(false), "OK");
    }

    TEST(WsConnect, QueryText)
    {
        EXPECT_EQ(details::CombineQueryParams({}), "");
        // The pairs come out in key order, not in the order given, and the space in "x y" stays as
        // it is, without percent-encoding.
        EXPECT_EQ(details::CombineQueryParams({{"b", "2"}, {"a", "x y"}}), "?a=x y&b=2");
        EXPECT_EQ(details::CombineQueryParams({{"k", ""}}), "?k=");
        // An empty key is a broken precondition, not a pair to skip: the process must end with
        // SIGTERM and print the failed condition. An empty value, as above, is allowed and keeps
        // its "=".
        TestSupport::ExpectDeath([] { details::CombineQueryParams({{"", "v"}}); }, SIGTERM,
                                 testing::HasSubstr("!p.first.empty()"));
    }
}
