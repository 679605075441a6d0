/*
 * Checks the Linux message codec. decode_message turns a call variant of shape (sa{ss}ayh), with
 * the descriptors sent alongside it, into a Request or a refusal text. read_sealed_file accepts a
 * descriptor only if it is a fully sealed memory file within a limit. encode_answer packs a
 * Response as a status, a content type, inline bytes and a descriptor index. The helpers build
 * calls and memory files, and Closer closes what each test opens. With an InFlightBudget, the
 * tests check that a refusal leaves nothing held and that a kept write file holds its bytes until
 * its Request is destroyed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/linux/bridge_message.h"
#include "platform/linux/sealed_file.h"
#include "refused_calls.h"

namespace quillory {
namespace {

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Builds the call a page sends: the command, headers as a{ss}, the inline body as bytes, and a
// handle index where -1 means no file. ref_sink makes the floating reference a full one that the
// caller owns.
GVariant* call(const std::string& command, std::map<std::string, std::string> headers, const std::string& body,
               int fdIndex) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a{ss}"));
  for (const auto& [name, value] : headers) g_variant_builder_add(&list, "{ss}", name.c_str(), value.c_str());
  // An empty body still passes a non-null pointer; with size 0 nothing is read from it.
  GVariant* inlineBody = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, body.empty() ? "" : body.data(), body.size(), 1);
  return g_variant_ref_sink(g_variant_new("(sa{ss}@ayh)", command.c_str(), &list, inlineBody, fdIndex));
}

// Uses the three-argument decoder, then drops the reference, so each variant made by call() is
// consumed here.
std::variant<Request, std::string> decode(GVariant* parameters, std::vector<int> fds = {}) {
  auto result = decode_message(parameters, fds.data(), static_cast<int>(fds.size()));
  g_variant_unref(parameters);
  return result;
}

// A memory file with `content`, sealed with `seals` (none: left open to change).
int memory_file(const std::string& content, int seals) {
  // MFD_ALLOW_SEALING lets F_ADD_SEALS succeed later; the write leaves the offset at the end of
  // the content.
  int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  if (seals) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
  }
  return fd;
}

// An answer carried as a descriptor: a 200 of bytes with nothing inline.
void expect_answer_by_descriptor(MessageAnswer& answer) {
  // In (i&s@ayh), &s borrows the string from the variant and @ay returns a new reference, which is
  // dropped below; index 0 names the first descriptor sent. The parameters are dropped as well,
  // leaving only answer.fd to the caller.
  int status = 0, fdIndex = -1;
  const char* type = nullptr;
  GVariant* body = nullptr;
  g_variant_get(answer.parameters, "(i&s@ayh)", &status, &type, &body, &fdIndex);
  EXPECT_EQ(status, 200);
  EXPECT_STREQ(type, "application/octet-stream");
  EXPECT_EQ(fdIndex, 0);
  EXPECT_EQ(g_variant_n_children(body), 0u);
  g_variant_unref(body);
  g_variant_unref(answer.parameters);
}

// Returns each descriptor unchanged so keep(open(...)) fits inside an expression; the destructor
// closes every one recorded, even after an ASSERT ends the test early.
struct Closer {
  std::vector<int> fds;
  ~Closer() {
    for (int fd : fds) close(fd);
  }
  int operator()(int fd) {
    fds.push_back(fd);
    return fd;
  }
};

// The header arrives as Content-Type and is found under its lowercase name, and the JSON body
// becomes args.
TEST(DecodeMessage, InlineJsonArguments) {
  auto r = decode(call("plugin:sql|select", {{"Content-Type", "application/json"}}, R"({"db":"sqlite:quillory.db"})", -1));
  ASSERT_TRUE(std::holds_alternative<Request>(r)) << std::get<std::string>(r);
  auto& req = std::get<Request>(r);
  EXPECT_EQ(req.command, "plugin:sql|select");
  EXPECT_EQ(req.args["db"], "sqlite:quillory.db");
  EXPECT_EQ(req.headers["content-type"], "application/json");
}

TEST(DecodeMessage, RawWriteFromASealedMemoryFile) {
  Closer keep;
  int fd = keep(memory_file("%PDF-1.7", required_seals()));
  // X-Path is percent-decoded: %2F becomes a slash and %20 a space.
  auto r = decode(call("plugin:fs|write_file", {{"X-Path", "%2Ftmp%2Fa%20b.pdf"}, {"X-Options", "{}"}}, "", 0), {fd});
  ASSERT_TRUE(std::holds_alternative<Request>(r)) << std::get<std::string>(r);
  auto& req = std::get<Request>(r);
  EXPECT_EQ(req.args["path"], "/tmp/a b.pdf");
  // The write keeps the file it came in, as its own descriptor: it outlives the message's.
  EXPECT_TRUE(req.body.empty());
  ASSERT_TRUE(req.bodyFile);
  EXPECT_NE(req.bodyFile->fd(), fd);
  // The original is closed and popped from Closer so it is not closed twice; reading bodyFile
  // afterwards shows that its own descriptor still works.
  close(keep.fds.back());
  keep.fds.pop_back();
  EXPECT_EQ(req.bodyFile->bytes(), bytes("%PDF-1.7"));
}

// A file write's descriptor is judged as any other before it is kept: a
// refusal at once, never a wait and never a file that could still change.
TEST(DecodeMessage, KeepsOnlySealedMemoryFilesWithinTheWriteLimit) {
  Closer keep;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  keep(pipeEnds[0]);
  keep(pipeEnds[1]);
  int huge = keep(memfd_create("huge", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  // ftruncate one byte past kMaxRawBody makes a sparse file that costs no memory; because it is
  // sealed, it is refused for its size alone. The next file sits exactly at the limit.
  ASSERT_EQ(ftruncate(huge, static_cast<off_t>(kMaxRawBody) + 1), 0);
  ASSERT_EQ(fcntl(huge, F_ADD_SEALS, required_seals()), 0);
  int limit = keep(memfd_create("limit", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(ftruncate(limit, static_cast<off_t>(kMaxRawBody)), 0);
  ASSERT_EQ(fcntl(limit, F_ADD_SEALS, required_seals()), 0);
  struct Case {
    const char* what;
    int fd;
    std::string text;
  };
  // 100000 is a descriptor number expected not to be open, so the refusal carries the EBADF text.
  const Case cases[] = {
      {"pipe", pipeEnds[0], "the request's file is not a sealed memory file"},
      {"device", keep(open("/dev/zero", O_RDONLY | O_CLOEXEC)), "the request's file is not a sealed memory file"},
      {"folder", keep(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), "the request's file is not a sealed memory file"},
      {"memory file not sealed", keep(memory_file("%PDF", 0)), "the request's file is not sealed"},
      {"may still be written", keep(memory_file("%PDF", F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL)), "the request's file is not sealed"},
      {"past the write limit", huge, "request body too large"},
      {"closed", 100000, "the request's file cannot be read: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    auto r = decode(call("plugin:fs|write_file", {{"X-Path", "%2Fa"}}, "", 0), {c.fd});
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.what;
    EXPECT_EQ(std::get<std::string>(r), c.text) << c.what;
  }
  // The largest write there may be is kept, costing nothing to look at: a sparse file.
  InFlightBudget budget(kMaxRawBody + kMaxHeaderBytes);  // the body with its headers
  // A budget of the body and header limits together must fit the largest file plus its short
  // X-Path header, and exactly kMaxRawBody is accepted.
  auto largest = decode_message(call("plugin:fs|write_file", {{"X-Path", "%2Fa"}}, "", 0), &limit, 1, budget);
  ASSERT_TRUE(std::holds_alternative<Request>(largest)) << std::get<std::string>(largest);
  EXPECT_EQ(std::get<Request>(largest).bodyFile->size(), kMaxRawBody);
}

TEST(DecodeMessage, JudgedByTheOneCallDecoder) {
  // Each case from refused_calls must come back from decode_message with exactly that case's text.
  for (const auto& c : refused_calls()) {
    auto r = decode(call(c.command, c.headers, c.body, -1));
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.command << " " << c.body;
    EXPECT_EQ(std::get<std::string>(r), c.text);
  }
}

TEST(DecodeMessage, HeadersAndInlineBodyUpToTheirBoundsPass) {
  std::map<std::string, std::string> full;  // 16 headers of 4 KiB: the bound exactly
  // Names h10 to h25 all have 3 characters and the values 4093, so each pair is 4096 bytes and the
  // 16 pairs total 65536, exactly 64 KiB.
  for (int i = 10; i < 10 + static_cast<int>(kMaxMessageHeaders); ++i) full["h" + std::to_string(i)] = std::string(4096 - 3, 'v');
  // The wrapper {"a":" plus "} is 8 characters, so the body is exactly kInlineBytes.
  auto r = decode(call("a", full, "{\"a\":\"" + std::string(kInlineBytes - 8, 'x') + "\"}", -1));
  ASSERT_TRUE(std::holds_alternative<Request>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<Request>(r).headers.size(), kMaxMessageHeaders);
}

TEST(DecodeMessage, RefusesMalformedCalls) {
  Closer keep;
  int sealed = keep(memory_file("{}", required_seals()));
  std::map<std::string, std::string> many;
  for (int i = 0; i <= static_cast<int>(kMaxMessageHeaders); ++i) many["h" + std::to_string(i)] = "v";
  std::map<std::string, std::string> wide;  // 16 headers of 4 KiB and a byte
  // Each pair is 3 + 4094 = 4097 bytes, so the 16 pairs total 65552: over the byte bound, but
  // within the header count.
  for (int i = 10; i < 10 + static_cast<int>(kMaxMessageHeaders); ++i) wide["h" + std::to_string(i)] = std::string(4096 - 2, 'v');
  struct Case {
    GVariant* parameters;
    std::vector<int> fds;
    std::string text;
  };
  // A handle index of 0 with no descriptor, 1 with one descriptor, or a negative value other than
  // -1 names a missing file. The name x-options has 9 characters, so a value of kMaxHeaderBytes -
  // 8 puts the headers one byte over.
  Case cases[] = {
      {g_variant_ref_sink(g_variant_new("(ss)", "a", "{}")), {}, "the call's parameters are not (sa{ss}ayh)"},
      {call("a", {}, "", 0), {}, "the call names a file it does not carry"},
      {call("a", {}, "", 1), {sealed}, "the call names a file it does not carry"},
      {call("a", {}, "", -7), {sealed}, "the call names a file it does not carry"},
      {call("a", {}, "", -1), {sealed}, "the call carries a file it does not name"},
      {call("a", {}, "", 0), {sealed, sealed}, "a call carries one file at most"},
      {call("a", {}, "{}", 0), {sealed}, "a call carries its body inline or as a file, not both"},
      {call("a", many, "", -1), {}, "a call carries 16 headers at most"},
      // Counted over names and values together, before anything is copied.
      {call("a", {{"x-options", std::string(kMaxHeaderBytes - 8, ' ')}}, "", -1), {}, "a call carries 64 KiB of headers at most"},
      {call("a", wide, "", -1), {}, "a call carries 64 KiB of headers at most"},
      {call("a", {}, std::string(kInlineBytes + 1, ' '), -1), {}, "a call carries 64 KiB of body inline at most"},
  };
  for (auto& c : cases) {
    auto r = decode(c.parameters, c.fds);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
    EXPECT_EQ(std::get<std::string>(r), c.text);
  }
  auto null = decode_message(nullptr, nullptr, 0);
  EXPECT_EQ(std::get<std::string>(null), "the call's parameters are not (sa{ss}ayh)");
}

// Descriptors from the page: whatever they are, the answer is a text at once,
// never a wait (a pipe or a device would block or never end) and never bytes
// that could change while they are read.
TEST(ReadSealedFile, RefusesHostileDescriptors) {
  Closer keep;
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  keep(pipeEnds[0]);
  keep(pipeEnds[1]);
  // A regular file is opened and then unlinked; the descriptor stays valid, passes the type check
  // that stops pipes, devices and folders, and is refused as not sealed.
  const auto plainPath = std::filesystem::temp_directory_path() / ("quillory-plain-" + std::to_string(getpid()));
  {
    FILE* f = std::fopen(plainPath.c_str(), "w");
    std::fputs("{}", f);
    std::fclose(f);
  }
  int plain = keep(open(plainPath.c_str(), O_RDONLY | O_CLOEXEC));
  std::filesystem::remove(plainPath);
  // Too large: a sparse file of limit + 1 bytes, sealed, costs no memory.
  int huge = keep(memfd_create("huge", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  // One byte over the 1 << 20 limit used below.
  ASSERT_EQ(ftruncate(huge, (1 << 20) + 1), 0);
  ASSERT_EQ(fcntl(huge, F_ADD_SEALS, required_seals()), 0);
  int dir = keep(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct Case {
    const char* what;
    int fd;
    std::string text;
  };
  // The four seal cases each omit one of shrink, grow, write and seal, and each is refused, so all
  // four seals are required.
  const Case cases[] = {
      {"pipe", pipeEnds[0], "the request's file is not a sealed memory file"},
      {"device", keep(open("/dev/zero", O_RDONLY | O_CLOEXEC)), "the request's file is not a sealed memory file"},
      {"folder", dir, "the request's file is not a sealed memory file"},
      {"plain file", plain, "the request's file is not sealed"},
      {"memory file not sealed", keep(memory_file("{}", 0)), "the request's file is not sealed"},
      {"may still shrink", keep(memory_file("{}", F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL)), "the request's file is not sealed"},
      {"may still grow", keep(memory_file("{}", F_SEAL_SHRINK | F_SEAL_WRITE | F_SEAL_SEAL)), "the request's file is not sealed"},
      {"may still be written", keep(memory_file("{}", F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL)), "the request's file is not sealed"},
      {"seals may still be lifted", keep(memory_file("{}", F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE)), "the request's file is not sealed"},
      {"huge", huge, "request body too large"},
      {"closed", 100000, "the request's file cannot be read: Bad file descriptor"},
  };
  for (const auto& c : cases) {
    auto r = read_sealed_file(c.fd, 1 << 20);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.what;
    EXPECT_EQ(std::get<std::string>(r), c.text) << c.what;
  }
}

TEST(ReadSealedFile, ReadsUpToTheLimitExactly) {
  Closer keep;
  std::string content(4096, 'x');
  content[0] = 'a';
  content.back() = 'z';
  int fd = keep(memory_file(content, required_seals()));
  auto r = read_sealed_file(fd, content.size());
  ASSERT_TRUE(std::holds_alternative<Bytes>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<Bytes>(r), bytes(content));
  // A limit one byte under the size is refused, so the whole file counts and the limit is
  // inclusive.
  EXPECT_EQ(std::get<std::string>(read_sealed_file(fd, content.size() - 1)), "request body too large");
  // The limit of the call's kind: a JSON call's body is held to the JSON limit.
  int big = keep(memfd_create("big", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(ftruncate(big, static_cast<off_t>(kMaxJsonBody) + 1), 0);
  ASSERT_EQ(fcntl(big, F_ADD_SEALS, required_seals()), 0);
  // Call "a" is not a file write, so its file body is held to kMaxJsonBody, which this file
  // exceeds by one byte.
  auto json = decode(call("a", {}, "", 0), {big});
  EXPECT_EQ(std::get<std::string>(json), "request body too large");
}

TEST(ReadSealedFile, HoldsTheInFlightBudgetWhileReading) {
  Closer keep;
  int fd = keep(memory_file(std::string(4096, 'x'), required_seals()));
  // 4095 is one byte short of the file, so the read is refused with the budget's own text; either
  // way, held() is back to 0 when the call returns.
  InFlightBudget budget(4095);
  EXPECT_EQ(std::get<std::string>(read_sealed_file(fd, 1 << 20, budget)), budget.refusal());
  EXPECT_EQ(budget.held(), 0u);
  InFlightBudget roomy(1 << 20);
  EXPECT_TRUE(std::holds_alternative<Bytes>(read_sealed_file(fd, 1 << 20, roomy)));
  EXPECT_EQ(roomy.held(), 0u);
}

TEST(DecodeMessage, AKeptWriteHoldsTheInFlightBudgetUntilItEnds) {
  Closer keep;
  int fd = keep(memory_file(std::string(4096, 'x'), required_seals()));
  auto parameters = [] { return call("plugin:fs|write_file", {{"x-path", "%2Fa"}}, "", 0); };
  InFlightBudget tight(4095);
  GVariant* refused = parameters();
  EXPECT_EQ(std::get<std::string>(decode_message(refused, &fd, 1, tight)), tight.refusal());
  g_variant_unref(refused);
  EXPECT_EQ(tight.held(), 0u);
  InFlightBudget roomy(1 << 20);
  {
    GVariant* taken = parameters();
    auto decoded = decode_message(taken, &fd, 1, roomy);
    g_variant_unref(taken);
    ASSERT_TRUE(std::holds_alternative<Request>(decoded)) << std::get<std::string>(decoded);
    EXPECT_EQ(std::get<Request>(decoded).bodyFile->size(), 4096u);
    // Held are the 4096 body bytes plus the raw header x-path and %2Fa, 10 bytes; destroying the
    // Request at the end of the block frees them.
    EXPECT_EQ(roomy.held(), 4096u + std::string("x-path%2Fa").size());  // the body and the headers
  }
  EXPECT_EQ(roomy.held(), 0u);
}

TEST(EncodeAnswer, SmallAnswersInlineLargeOnesAsASealedFile) {
  MessageAnswer small = encode_answer(Response::value(Json{{"a", 1}}));
  gint32 status = 0, fdIndex = 0;
  const gchar* type = nullptr;
  GVariant* body = nullptr;
  g_variant_get(small.parameters, "(i&s@ayh)", &status, &type, &body, &fdIndex);
  EXPECT_EQ(status, 200);
  EXPECT_STREQ(type, "application/json");
  EXPECT_EQ(fdIndex, -1);
  EXPECT_EQ(small.fd, -1);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
  EXPECT_EQ(std::string(data, size), R"({"a":1})");
  g_variant_unref(body);
  g_variant_unref(small.parameters);

  // One byte over kInlineBytes forces a descriptor; i * 7 cut to a byte varies the content, so
  // reordered bytes would not compare equal.
  Bytes large(kInlineBytes + 1);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7);
  MessageAnswer big = encode_answer(Response::raw(large));
  expect_answer_by_descriptor(big);
  ASSERT_GE(big.fd, 0);
  auto back = read_sealed_file(big.fd, large.size());
  close(big.fd);
  ASSERT_TRUE(std::holds_alternative<Bytes>(back)) << std::get<std::string>(back);
  EXPECT_EQ(std::get<Bytes>(back), large);

  // An answer that is a sealed file goes as its own duplicate, read-only to
  // the page by its seals; a small one inline.
  auto sealed = std::get<std::shared_ptr<const SealedFile>>(
      [&] {
        // The write left the offset at the end, so the file is rewound before sealed_copy_of reads
        // it.
        int source = memory_file(std::string(large.begin(), large.end()), 0);
        lseek(source, 0, SEEK_SET);
        auto copy = sealed_copy_of(source, large.size());
        close(source);
        return copy;
      }());
  MessageAnswer handed = encode_answer(Response::sealed(sealed));
  expect_answer_by_descriptor(handed);
  ASSERT_GE(handed.fd, 0);
  // The answer gets a new descriptor number, and the seals make writes and truncation through it
  // fail.
  EXPECT_NE(handed.fd, sealed->fd());
  EXPECT_EQ(write(handed.fd, "x", 1), -1);
  EXPECT_EQ(ftruncate(handed.fd, 1), -1);
  auto handedBack = read_sealed_file(handed.fd, large.size());
  close(handed.fd);
  ASSERT_TRUE(std::holds_alternative<Bytes>(handedBack)) << std::get<std::string>(handedBack);
  EXPECT_EQ(std::get<Bytes>(handedBack), large);

  int smallSource = memory_file("small", 0);
  lseek(smallSource, 0, SEEK_SET);
  // Five bytes under a limit of 100: small enough to go inline.
  auto smallFile = std::get<std::shared_ptr<const SealedFile>>(sealed_copy_of(smallSource, 100));
  close(smallSource);
  MessageAnswer inlined = encode_answer(Response::sealed(smallFile));
  g_variant_get(inlined.parameters, "(i&s@ayh)", &status, &type, &body, &fdIndex);
  EXPECT_EQ(fdIndex, -1);
  EXPECT_EQ(inlined.fd, -1);
  data = static_cast<const char*>(g_variant_get_fixed_array(body, &size, 1));
  EXPECT_EQ(std::string(data, size), "small");
  g_variant_unref(body);
  g_variant_unref(inlined.parameters);

  // A failure is status 400 with the error text as its body, 12 bytes here.
  MessageAnswer refusal = encode_answer(Response::fail("no such file"));
  g_variant_get(refusal.parameters, "(i&s@ayh)", &status, &type, &body, &fdIndex);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(g_variant_n_children(body), std::string("no such file").size());
  g_variant_unref(body);
  g_variant_unref(refusal.parameters);
}

}  // namespace
}  // namespace quillory
