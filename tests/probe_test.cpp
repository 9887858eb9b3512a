#include "probe.h"
#include "reply_fixtures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixture::from_hex;

std::string hex_of(const uint8_t* bytes, size_t length)
{
    std::string hex;
    char pair[3];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        hex += pair;
    }
    return hex;
}

std::string checksum_bytes(const std::vector<uint8_t>& data)
{
    const uint16_t checksum = internet_checksum(data.size(), data.data());
    uint8_t stored[2];
    std::memcpy(stored, &checksum, 2);
    return hex_of(stored, 2);
}

// Expected values worked out separately with Python (struct.unpack("!H"),
// end-around carry) and, for the first two, from RFC 1071 itself.
TEST(internet_checksum, rfc1071)
{
    struct checksum_case {
        const char* name;
        std::vector<uint8_t> data;
        const char* stored;  // the two checksum bytes as they lie in memory
    };
    const checksum_case cases[] = {
        {"empty", {}, "ffff"},
        {"RFC 1071 example", from_hex("0001f203f4f5f6f7"), "220d"},
        {"one byte, padded with zero", {0x01}, "feff"},
        {"three bytes", {0x12, 0x34, 0x56}, "97cb"},
        {"70000 bytes of ones, carries beyond 16 bits", std::vector<uint8_t>(70000, 0xFF), "0000"},
        {"65537 bytes of ones, odd", std::vector<uint8_t>(65537, 0xFF), "00ff"},
        // A router's IPv4 header from the namespace testbed, checksum zeroed.
        {"captured IPv4 header", from_hex("45c000446d55000040010000c0000201c0000202"), "88a0"},
    };
    for (const checksum_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checksum_bytes(c.data), c.stored);
    }
}

probe_context testbed_context()
{
    probe_context context;
    context.source = inet_addr("192.0.2.2");
    context.destination = inet_addr("203.0.113.80");
    return context;
}

struct probe {
    int hop;
    bool tcp;
    std::vector<uint8_t> packet;
};

std::vector<probe> whole_burst(const probe_context& context)
{
    std::vector<probe> burst;
    probe_burst builder(context);
    while (builder.next())
        burst.push_back({builder.hop(), builder.is_tcp(),
                         std::vector<uint8_t>(builder.packet(),
                                              builder.packet() + builder.length())});
    return burst;
}

TEST(probe_burst, order_of_the_burst)
{
    const std::vector<probe> burst = whole_burst(testbed_context());
    ASSERT_EQ(burst.size(), 58u);
    for (int i = 0; i < 58; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(burst[i].tcp, i < 29);
        EXPECT_EQ(burst[i].hop, i % 29 + 1);
        EXPECT_EQ(burst[i].packet.size(), burst[i].tcp ? 40u : 28u);
    }
}

// Written byte by byte from the probe layout for 192.0.2.2 -> 203.0.113.80,
// checksums computed separately with Python.
TEST(probe_burst, bytes_of_the_first_and_last_hop)
{
    const std::vector<probe> burst = whole_burst(testbed_context());
    ASSERT_EQ(burst.size(), 58u);
    const auto hex = [](const probe& p) { return hex_of(p.packet.data(), p.packet.size()); };
    EXPECT_EQ(hex(burst[0]),
              "45000028c35140000106b82bc0000202cb007150"
              "9c40005041dd57d300000000500200007b4e0000");
    EXPECT_EQ(hex(burst[28]),
              "45000028c36d40001d069c0fc0000202cb007150"
              "9c40005041dd57ef00000000500200007b320000");
    EXPECT_EQ(hex(burst[29]), "4500001cc35140000101b83cc0000202cb0071500800dcbec35157ef");
    EXPECT_EQ(hex(burst[57]), "4500001cc36d40001d019c20c0000202cb0071500800dca2c36d57ef");
    // The hop-1 probe as the namespace testbed captured it on the wire.
    EXPECT_EQ(hex(burst[0]), std::string(fixture::syn_probe_hop1).substr(28));
}

// The echo sequence number is what the last TCP probe left in bytes 26-27.
TEST(probe_burst, echo_sequence_is_left_over_from_the_tcp_phase)
{
    probe_context context = testbed_context();
    context.base_sequence = 0x01020304;
    const std::vector<probe> burst = whole_burst(context);
    for (size_t i = 29; i < burst.size(); ++i) {
        EXPECT_EQ(burst[i].packet[26], 0x03);
        EXPECT_EQ(burst[i].packet[27], 0x21);  // low byte of 0x01020304 + 29
    }
}

// A classic pcap file, Ethernet frames to a gateway, as libpcap writes it.
void write_pcap(const std::string& path, const std::vector<probe>& burst)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const uint32_t header[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1 /* Ethernet */};
    std::fwrite(header, sizeof header, 1, file);
    const uint8_t ethernet[14] = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x02, 0x08, 0x00};
    uint32_t microseconds = 0;
    for (const probe& p : burst) {
        const auto length = static_cast<uint32_t>(sizeof ethernet + p.packet.size());
        const uint32_t record[4] = {1797330881, microseconds += 8, length, length};
        std::fwrite(record, sizeof record, 1, file);
        std::fwrite(ethernet, sizeof ethernet, 1, file);
        std::fwrite(p.packet.data(), p.packet.size(), 1, file);
    }
    ASSERT_EQ(std::fclose(file), 0);
}

std::string tcpdump_verbose(const std::string& path)
{
    const std::string command = std::string(PF_TCPDUMP) + " -vvv -nn -r " + path + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
        pclose(pipe);
    }
    return output;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class checksums_by_tcpdump : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/pf_probe_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch_ = dir;
    }
    void TearDown() override { std::filesystem::remove_all(scratch_); }
    std::string scratch_;
};

// tcpdump prints "(correct)" after a good TCP checksum and says nothing of a
// good IPv4 or ICMP checksum; it flags bad ones as "bad cksum",
// "incorrect" and "wrong icmp cksum".
TEST_F(checksums_by_tcpdump, whole_burst_verifies)
{
    const std::string path = scratch_ + "/burst.pcap";
    write_pcap(path, whole_burst(testbed_context()));
    const std::string out = tcpdump_verbose(path);
    SCOPED_TRACE(out);
    EXPECT_EQ(count(out, " IP (tos 0x0, ttl "), 58u);
    EXPECT_EQ(count(out, "Flags [S], cksum 0x"), 29u);
    EXPECT_EQ(count(out, "(correct), seq 11050"), 29u);
    EXPECT_EQ(count(out, "ICMP echo request, id 500"), 29u);
    EXPECT_EQ(count(out, "bad cksum"), 0u);
    EXPECT_EQ(count(out, "incorrect"), 0u);
    EXPECT_EQ(count(out, "wrong icmp cksum"), 0u);
}

// Another port changes the TCP probes' port and checksum and nothing else:
// the echo probes keep their bytes, and every checksum still verifies.
TEST_F(checksums_by_tcpdump, another_port_changes_only_the_tcp_port_and_checksum)
{
    probe_context context = testbed_context();
    context.destination_port = 443;
    const std::vector<probe> to_443 = whole_burst(context);
    const std::vector<probe> to_80 = whole_burst(testbed_context());
    ASSERT_EQ(to_443.size(), 58u);
    for (size_t i = 0; i < to_443.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> expected = to_80[i].packet;
        if (to_443[i].tcp) {
            expected[22] = 0x01;  // 443
            expected[23] = 0xbb;
            expected[36] = to_443[i].packet[36];
            expected[37] = to_443[i].packet[37];
        }
        EXPECT_EQ(to_443[i].packet, expected);
    }
    const std::string path = scratch_ + "/port443.pcap";
    write_pcap(path, to_443);
    const std::string out = tcpdump_verbose(path);
    SCOPED_TRACE(out);
    EXPECT_EQ(count(out, "192.0.2.2.40000 > 203.0.113.80.443: Flags [S], cksum 0x"), 29u);
    EXPECT_EQ(count(out, "(correct), seq 11050"), 29u);
    EXPECT_EQ(count(out, "incorrect"), 0u);
}

// The same check catches one damaged checksum of each kind, so silence above
// means that tcpdump checked.
TEST_F(checksums_by_tcpdump, damaged_checksums_are_caught)
{
    std::vector<probe> burst = whole_burst(testbed_context());
    ASSERT_EQ(burst.size(), 58u);
    burst[0].packet[10] ^= 0x01;   // IPv4 header checksum, TCP probe of hop 1
    burst[1].packet[36] ^= 0x01;   // TCP checksum, hop 2
    burst[29].packet[22] ^= 0x01;  // ICMP checksum, echo probe of hop 1
    const std::string path = scratch_ + "/damaged.pcap";
    write_pcap(path, burst);
    const std::string out = tcpdump_verbose(path);
    SCOPED_TRACE(out);
    EXPECT_EQ(count(out, "bad cksum"), 1u);
    EXPECT_EQ(count(out, "incorrect"), 1u);
    EXPECT_EQ(count(out, "wrong icmp cksum"), 1u);
}

}  // namespace
