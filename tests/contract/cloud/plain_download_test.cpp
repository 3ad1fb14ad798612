// The stream of a plain download: statuses, ranges, pieces.
#include <numeric>
#include <stdexcept>

#include "interfaces/cloud/file_trans_request.h"
#include "tests/contract/cloud/cloud_test.h"

namespace Drive::Testing {
namespace {

using Cloud::FileTransRequest;

constexpr std::size_t kBlock = 4u << 20;
constexpr std::size_t kPiece = 64u << 10;

struct Delivery {
    std::string bytes;
    std::vector<std::size_t> pieces;
    int status = -99;
};

WMap RangeFrom(std::size_t start) {
    return {{L"Range", L"bytes=" + std::to_wstring(start) + L"-"}, {L"Authorization", L"Bearer stale"}};
}

class PlainDownload : public CloudTest {
protected:
    Delivery Fetch(const WMap& headers, std::size_t refuseFrom = std::string::npos) {
        Delivery delivery;
        FileTransRequest request;
        request.receiveDownloadFileCallBackFun([&](const unsigned char* data, const std::int64_t& length) {
            if (delivery.bytes.size() + static_cast<std::size_t>(length) > refuseFrom) return false;
            delivery.bytes.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
            delivery.pieces.push_back(static_cast<std::size_t>(length));
            return true;
        });
        delivery.status = FileTransRequest::DownloadCloudFileRequest(server.WideUrl("/file"), headers, &request);
        return delivery;
    }

    /// A server that honours ranges of `content`.
    void ServeRanges(const std::string& content) {
        server.Answer([content](const SeenRequest& request) {
            const std::size_t start = std::stoull(request.Header("Range").substr(6));
            Reply reply;
            reply.status = 206;
            reply.body = content.substr(start);
            reply.headers = {{"Content-Range", "bytes " + std::to_string(start) + "-" +
                                                   std::to_string(content.size() - 1) + "/" +
                                                   std::to_string(content.size())}};
            return reply;
        });
    }
};

void ExpectPiecesNeverStraddle(const std::vector<std::size_t>& pieces) {
    std::size_t at = 0;
    for (const std::size_t piece : pieces) {
        ASSERT_GT(piece, 0u);
        ASSERT_LE(piece, kPiece);
        ASSERT_EQ(at / kBlock, (at + piece - 1) / kBlock) << "a piece of " << piece << " at " << at;
        at += piece;
    }
}

struct Sizes {
    std::size_t size;
    std::size_t start;
};

class PieceBoundaries : public PlainDownload, public testing::WithParamInterface<Sizes> {};

// CLOUD-CONTENT-01
TEST_P(PieceBoundaries, PiecesCoverTheRestAndNeverStraddleABlock) {
    const std::string content = Content(GetParam().size);
    ServeRanges(content);
    const Delivery delivery = Fetch(RangeFrom(GetParam().start));
    EXPECT_EQ(206, delivery.status);
    EXPECT_TRUE(delivery.bytes == content.substr(GetParam().start));
    ExpectPiecesNeverStraddle(delivery.pieces);
}

// CLOUD-CONTENT-01
TEST_P(PieceBoundaries, TheSameForAWholeAnswerToARange) {
    const std::string content = Content(GetParam().size);
    Reply reply;
    reply.body = content;
    server.AnswerAll(reply);
    const Delivery delivery = Fetch(RangeFrom(GetParam().start));
    EXPECT_EQ(200, delivery.status);
    EXPECT_TRUE(delivery.bytes == content.substr(GetParam().start));
    ExpectPiecesNeverStraddle(delivery.pieces);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PieceBoundaries,
                         testing::Values(Sizes{1, 0}, Sizes{kPiece, 0}, Sizes{kBlock - 1, 0}, Sizes{kBlock, 0},
                                         Sizes{kBlock + 1, 0}, Sizes{2 * kBlock + 1, 0}, Sizes{2 * kBlock + 1, 1},
                                         Sizes{2 * kBlock + 1, 1000}, Sizes{2 * kBlock + 1, kBlock - 1},
                                         Sizes{2 * kBlock + 1, kBlock}, Sizes{2 * kBlock + 1, kBlock + 7},
                                         Sizes{2 * kBlock + 1, 2 * kBlock}, Sizes{3 * kBlock + 5, 12345}));

// CLOUD-CONTENT-01
TEST_F(PlainDownload, OddWritesOfTheServerDoNotMoveTheCuts) {
    const std::string content = Content(3 * kPiece + 11);
    Reply reply;
    reply.body = content;
    reply.writeSize = 7001;
    server.AnswerAll(reply);
    const Delivery delivery = Fetch({});
    EXPECT_EQ(200, delivery.status);
    EXPECT_TRUE(delivery.bytes == content);
    ExpectPiecesNeverStraddle(delivery.pieces);
}

// CLOUD-CONTENT-01
TEST_F(PlainDownload, AChunkedBodyIsDeliveredWhole) {
    Reply reply;
    reply.body = Content(200'000);
    reply.chunked = true;
    reply.writeSize = 999;
    server.AnswerAll(reply);
    const Delivery delivery = Fetch({});
    EXPECT_EQ(200, delivery.status);
    EXPECT_TRUE(delivery.bytes == reply.body);
    ExpectPiecesNeverStraddle(delivery.pieces);
}

// CLOUD-CONTENT-02
TEST_F(PlainDownload, CrumbsReachTheReceiverSoonAlthoughTheyAreGathered) {
    Reply reply;
    reply.body = Content(1000);
    reply.stallAfter = 600;
    GiveUpEarly();
    server.AnswerAll(reply);
    const Delivery delivery = Fetch({});
    EXPECT_EQ(-1, delivery.status);
    EXPECT_EQ(reply.body.substr(0, 600), delivery.bytes);
}

// CLOUD-CONTENT-03
TEST_F(PlainDownload, SendsExactlyTheHeadersOfTheCallerWithTheLiveLogin) {
    Fetch({{L"Range", L"bytes=1000-"}, {L"Authorization", L"Bearer stale"}, {L"version", L"7"}});
    EXPECT_EQ(
        "GET /file HTTP/1.1\r\n"
        "Authorization: Bearer live-token\r\n"
        "Range: bytes=1000-\r\n"
        "version: 7\r\n",
        HeadWithoutHost(server.Last()));
}

// CLOUD-CONTENT-03
TEST_F(PlainDownload, AddsNoLoginWhereTheCallerGaveNone) {
    Fetch({});
    EXPECT_EQ("GET /file HTTP/1.1\r\n", HeadWithoutHost(server.Last()));
}

// CLOUD-CONTENT-03
TEST_F(PlainDownload, ALoginOfAnotherKindStaysAsItIs) {
    Fetch({{L"Authorization", L"Basic abc"}});
    EXPECT_EQ("Basic abc", server.Last().Header("Authorization"));
}

// CLOUD-CONTENT-04
TEST_F(PlainDownload, AnEmptyBodyIsOneEmptyPiece) {
    for (const int status : {200, 206}) {
        Reply reply;
        reply.status = status;
        server.AnswerAll(reply);
        const Delivery delivery = Fetch({});
        EXPECT_EQ(status, delivery.status);
        EXPECT_EQ(std::vector<std::size_t>{0}, delivery.pieces);
    }
}

// CLOUD-CONTENT-06
TEST_F(PlainDownload, AnEmptyPieceThatIsRefusedGivesZero) {
    server.AnswerAll(Reply{});
    FileTransRequest request;
    request.receiveDownloadFileCallBackFun([](const unsigned char* data, const std::int64_t& length) {
        EXPECT_NE(nullptr, data);
        EXPECT_EQ(0, length);
        return false;
    });
    EXPECT_EQ(0, FileTransRequest::DownloadCloudFileRequest(server.WideUrl("/file"), {}, &request));
}

class OtherStatus : public PlainDownload, public testing::WithParamInterface<int> {};

// CLOUD-CONTENT-05
TEST_P(OtherStatus, IsReturnedAsItCameAndItsBodyIsNobodys) {
    Reply reply;
    reply.status = GetParam();
    reply.body = GetParam() == 204 ? "" : Content(5000);
    reply.headers = {{"Location", "/elsewhere"}, {"Retry-After", "0"}};
    server.AnswerAll(reply);
    const Delivery delivery = Fetch(RangeFrom(10));
    EXPECT_EQ(GetParam(), delivery.status);
    EXPECT_TRUE(delivery.pieces.empty());
    EXPECT_EQ("/file", server.Last().target) << "a redirect was followed";
}

INSTANTIATE_TEST_SUITE_P(Statuses, OtherStatus,
                         testing::Values(201, 202, 204, 301, 302, 307, 308, 400, 401, 403, 404, 409, 416, 429, 500, 502,
                                         503, 504, 507));

// CLOUD-CONTENT-05
TEST_F(PlainDownload, AnEndlessRefusalIsNotReadToItsEnd) {
    Reply reply;
    reply.status = 404;
    reply.body = Content(8 << 20);
    reply.announcedLength = "1099511627776";
    server.AnswerAll(reply);
    EXPECT_EQ(404, Fetch({}).status);
}

// CLOUD-CONTENT-05
TEST_F(PlainDownload, ARefusalThatBreaksOffIsStillThatRefusal) {
    Reply reply;
    reply.status = 404;
    reply.body = "gone";
    reply.cutAfter = 2;
    server.AnswerAll(reply);
    EXPECT_EQ(404, Fetch({}).status);
}

// CLOUD-CONTENT-06
TEST_F(PlainDownload, TheReceiversFalseEndsTheTransferWithZero) {
    Reply reply;
    reply.body = Content(10 * kPiece);
    server.AnswerAll(reply);
    const Delivery delivery = Fetch({}, 3 * kPiece);
    EXPECT_EQ(0, delivery.status);
    EXPECT_EQ(3 * kPiece, delivery.bytes.size());
}

// CLOUD-CONTENT-06
TEST_F(PlainDownload, FalseAtTheVeryLastPieceGivesZeroToo) {
    Reply reply;
    reply.body = Content(kPiece + 1);
    server.AnswerAll(reply);
    EXPECT_EQ(0, Fetch({}, kPiece).status);
}

// CLOUD-CONTENT-06
TEST_F(PlainDownload, AReceiverThatThrowsCountsAsFalse) {
    Reply reply;
    reply.body = "abc";
    server.AnswerAll(reply);
    FileTransRequest request;
    request.receiveDownloadFileCallBackFun(
        [](const unsigned char*, const std::int64_t&) -> bool { throw std::runtime_error("no"); });
    EXPECT_EQ(0, FileTransRequest::DownloadCloudFileRequest(server.WideUrl("/file"), {}, &request));
    int calls = 0;
    request.receiveDownloadFileCallBackFun([&](const unsigned char*, const std::int64_t&) -> bool {
        ++calls;
        throw 5;
    });
    EXPECT_EQ(0, FileTransRequest::DownloadCloudFileRequest(server.WideUrl("/file"), {}, &request));
    EXPECT_EQ(1, calls);
}

// CLOUD-CONTENT-07
TEST_F(PlainDownload, WithoutAReceiverNothingIsTaken) {
    Reply reply;
    reply.body = "abc";
    server.AnswerAll(reply);
    FileTransRequest request;
    EXPECT_EQ(0, FileTransRequest::DownloadCloudFileRequest(server.WideUrl("/file"), {}, &request));
    EXPECT_EQ(-1, FileTransRequest::DownloadCloudFileRequest(server.WideUrl("/file"), {}, nullptr));
}

// CLOUD-CONTENT-07
TEST_F(PlainDownload, ACopyOfTheRequestHasTheSameReceiver) {
    Reply reply;
    reply.body = "abc";
    server.AnswerAll(reply);
    std::string got;
    FileTransRequest original;
    original.receiveDownloadFileCallBackFun([&](const unsigned char* data, const std::int64_t& length) {
        got.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
        return true;
    });
    FileTransRequest copy(original);
    FileTransRequest assigned;
    assigned = copy;
    EXPECT_EQ(200, FileTransRequest::DownloadCloudFileRequest(server.WideUrl("/file"), {}, &assigned));
    EXPECT_EQ("abc", got);
}

struct Fault {
    const char* name;
    std::function<void(Reply&)> make;
};

class BrokenTransfer : public PlainDownload, public testing::WithParamInterface<Fault> {};

// CLOUD-CONTENT-08
TEST_P(BrokenTransfer, GivesMinusOneAndDeliversNothingWrong) {
    GiveUpEarly();
    Reply reply;
    reply.body = Content(300'000);
    GetParam().make(reply);
    server.AnswerAll(reply);
    const Delivery delivery = Fetch({});
    EXPECT_EQ(-1, delivery.status);
    EXPECT_EQ(reply.body.substr(0, delivery.bytes.size()), delivery.bytes);
    EXPECT_GT(LogLines(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenTransfer,
                         testing::Values(Fault{"cut", [](Reply& reply) { reply.cutAfter = 100'000; }},
                                         Fault{"cut_at_a_piece", [](Reply& reply) { reply.cutAfter = 2 * kPiece; }},
                                         Fault{"cut_one_byte_early", [](Reply& reply) { reply.cutAfter = 299'999; }},
                                         Fault{"cut_before_the_body", [](Reply& reply) { reply.cutAfter = 0; }},
                                         Fault{"reset",
                                               [](Reply& reply) {
                                                   reply.cutAfter = 100'000;
                                                   reply.reset = true;
                                               }},
                                         Fault{"no_answer", [](Reply& reply) { reply.silent = true; }},
                                         Fault{"chunks_cut",
                                               [](Reply& reply) {
                                                   reply.chunked = true;
                                                   reply.writeSize = 10'000;
                                                   reply.cutAfter = 50'000;
                                               }},
                                         Fault{"length_beyond_64_bits",
                                               [](Reply& reply) { reply.announcedLength = "99999999999999999999"; }},
                                         Fault{"length_negative", [](Reply& reply) { reply.announcedLength = "-1"; }},
                                         Fault{"length_no_number",
                                               [](Reply& reply) { reply.announcedLength = "many"; }},
                                         Fault{"two_lengths",
                                               [](Reply& reply) {
                                                   reply.headers = {{"Content-Length", "10"}};
                                               }},
                                         Fault{"no_http", [](Reply& reply) { reply.raw = "220 mail here\r\n"; }},
                                         Fault{"endless_head",
                                               [](Reply& reply) {
                                                   std::string head = "HTTP/1.1 200 OK\r\n";
                                                   for (int line = 0; line < 40'000; ++line)
                                                       head += "X-More: and more\r\n";
                                                   reply.raw = head;
                                               }},
                                         Fault{"compressed_unasked",
                                               [](Reply& reply) {
                                                   reply.headers = {{"Content-Encoding", "gzip"}};
                                               }},
                                         Fault{"stall", [](Reply& reply) { reply.stallAfter = 100'000; }}),
                         [](const auto& info) { return info.param.name; });

struct RangeFault {
    const char* name;
    const char* contentRange;
};

class WrongRange : public PlainDownload, public testing::WithParamInterface<RangeFault> {};

// CLOUD-CONTENT-09
TEST_P(WrongRange, IsNeverDelivered) {
    Reply reply;
    reply.status = 206;
    reply.body = Content(100);
    reply.headers = {{"Content-Range", GetParam().contentRange}};
    server.AnswerAll(reply);
    const Delivery delivery = Fetch(RangeFrom(1000));
    EXPECT_EQ(-1, delivery.status);
    EXPECT_TRUE(delivery.pieces.empty());
}

INSTANTIATE_TEST_SUITE_P(Ranges, WrongRange,
                         testing::Values(RangeFault{"from_zero", "bytes 0-99/1100"},
                                         RangeFault{"one_off", "bytes 1001-1100/1101"},
                                         RangeFault{"backwards", "bytes 1099-1000/1100"},
                                         RangeFault{"beyond_the_total", "bytes 1000-1099/1050"},
                                         RangeFault{"no_numbers", "bytes some-of/it"},
                                         RangeFault{"other_unit", "lines 1-2/3"},
                                         RangeFault{"huge", "bytes 99999999999999999999-1/2"}),
                         [](const auto& info) { return info.param.name; });

// CLOUD-CONTENT-09
TEST_F(PlainDownload, SeveralRangesAtOnceAreNeverDelivered) {
    Reply reply;
    reply.status = 206;
    reply.body = "--x\r\n";
    reply.headers = {{"Content-Type", "multipart/byteranges; boundary=x"}};
    server.AnswerAll(reply);
    const Delivery delivery = Fetch(RangeFrom(0));
    EXPECT_EQ(-1, delivery.status);
    EXPECT_TRUE(delivery.pieces.empty());
}

// CLOUD-CONTENT-10
TEST_F(PlainDownload, APartialAnswerThatEndsEarlyIsKeptButNoSuccess) {
    Reply reply;
    reply.status = 206;
    reply.body = Content(100);
    reply.headers = {{"Content-Range", "bytes 1000-1099/5000"}};
    server.AnswerAll(reply);
    const Delivery delivery = Fetch(RangeFrom(1000));
    EXPECT_EQ(-1, delivery.status);
    EXPECT_EQ(reply.body, delivery.bytes);
}

// CLOUD-CONTENT-10
TEST_F(PlainDownload, FewerBytesThanTheRangeSaysAreNoSuccess) {
    Reply reply;
    reply.status = 206;
    reply.body = Content(99);
    reply.headers = {{"Content-Range", "bytes 1000-1099/1100"}};
    server.AnswerAll(reply);
    EXPECT_EQ(-1, Fetch(RangeFrom(1000)).status);
}

// CLOUD-CONTENT-09
TEST_F(PlainDownload, APartialAnswerWithoutContentRangeIsTakenAsAskedFor) {
    Reply reply;
    reply.status = 206;
    reply.body = Content(99);
    server.AnswerAll(reply);
    const Delivery delivery = Fetch(RangeFrom(1000));
    EXPECT_EQ(206, delivery.status);
    EXPECT_EQ(reply.body, delivery.bytes);
}

// CLOUD-CONTENT-10
TEST_F(PlainDownload, AWholeContentShorterThanThePositionIsNoSuccess) {
    Reply reply;
    reply.body = Content(999);
    server.AnswerAll(reply);
    const Delivery delivery = Fetch(RangeFrom(1000));
    EXPECT_EQ(-1, delivery.status);
    EXPECT_TRUE(delivery.pieces.empty());
}

// CLOUD-CONTENT-04
TEST_F(PlainDownload, AnEmptyContentAtPositionZeroIsASuccess) {
    server.AnswerAll(Reply{});
    EXPECT_EQ(200, Fetch(RangeFrom(0)).status);
}

// CLOUD-CONTENT-04
TEST_F(PlainDownload, AWholeContentThatEndsAtThePositionGivesOneEmptyPiece) {
    Reply reply;
    reply.body = Content(1000);
    server.AnswerAll(reply);
    const Delivery delivery = Fetch(RangeFrom(1000));
    EXPECT_EQ(200, delivery.status);
    EXPECT_EQ(std::vector<std::size_t>{0}, delivery.pieces);
}

class UnusableRequest : public PlainDownload, public testing::WithParamInterface<std::pair<std::wstring, WMap>> {};

// CLOUD-CONTENT-11
TEST_P(UnusableRequest, IsNotSentAndGivesMinusOne) {
    FileTransRequest request;
    request.receiveDownloadFileCallBackFun([](const unsigned char*, const std::int64_t&) { return true; });
    const std::wstring& url = GetParam().first;
    EXPECT_EQ(-1, FileTransRequest::DownloadCloudFileRequest(
                      url.find(L"//") == std::wstring::npos && url[0] == L'/' ? server.WideUrl() + url : url,
                      GetParam().second, &request));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_GT(LogLines(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, UnusableRequest,
    testing::Values(
        std::pair{std::wstring(L"ftp://127.0.0.1/x"), WMap{}}, std::pair{std::wstring(L"file:///etc/passwd"), WMap{}},
        std::pair{std::wstring(L"nothing"), WMap{}}, std::pair{std::wstring(L"http://"), WMap{}},
        std::pair{std::wstring(L"http://user:word@127.0.0.1/"), WMap{}},
        std::pair{std::wstring(L"//127.0.0.1/x"), WMap{}}, std::pair{std::wstring(L"/with blank"), WMap{}},
        std::pair{std::wstring(L"/with\r\nX-Header: y"), WMap{}}, std::pair{std::wstring(1, wchar_t(0xD800)), WMap{}},
        std::pair{std::wstring(L"/x"), WMap{{L"X", L"a\r\nY: b"}}},
        std::pair{std::wstring(L"/x"), WMap{{L"X Y", L"a"}}}, std::pair{std::wstring(L"/x"), WMap{{L"", L"a"}}},
        std::pair{std::wstring(L"/x"), WMap{{L"Range", L"bytes=1-2"}}},
        std::pair{std::wstring(L"/x"), WMap{{L"Range", L"bytes=99999999999999999999-"}}},
        std::pair{std::wstring(L"/x"), WMap{{L"Range", L"bytes=-5"}}}));

// CLOUD-NET-01
TEST_F(PlainDownload, AnAddressBelowTheCloudIsMadeWhole) {
    FileTransRequest request;
    request.receiveDownloadFileCallBackFun([](const unsigned char*, const std::int64_t&) { return true; });
    EXPECT_EQ(200, FileTransRequest::DownloadCloudFileRequest(L"/v1/files/7/content", {}, &request));
    EXPECT_EQ("/v1/files/7/content", server.Last().target);
}

// CLOUD-CONTENT-08
TEST_F(PlainDownload, NobodyListeningGivesMinusOne) {
    int port;
    {
        HttpServer gone;
        port = gone.Port();
    }
    FileTransRequest request;
    EXPECT_EQ(-1, FileTransRequest::DownloadCloudFileRequest(L"http://127.0.0.1:" + std::to_wstring(port) + L"/", {},
                                                             &request));
}

}  // namespace
}  // namespace Drive::Testing
