/*
 * Builds test frames by hand. ipPacket lays out a 20-byte IPv4 header, then a 20-byte TCP header,
 * then the payload. frame puts the link-layer header chosen by LinkType in front of that packet.
 * Each field is written at its fixed byte offset, and 16-bit values go through put16; checksums
 * and every field not set stay zero.
 */
#include "Frames.h"

namespace frames {

namespace {

// Writes v big-endian, high byte first, as network headers need: 0x1F90 becomes 0x1F then 0x90.
void put16(Bytes &b, size_t at, unsigned v)
{
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v & 0xFF);
}

} // namespace

Bytes ipPacket(const Endpoint &from, const Endpoint &to, const std::string &payload)
{
    // 40 bytes of headers before the payload: a payload of 3 bytes gives 43 bytes, and the total
    // length stored at offset 2 is 0x002B.
    Bytes p(40 + payload.size(), 0);
    p[0] = 0x45;
    put16(p, 2, static_cast<unsigned>(p.size()));
    p[8] = 64;
    p[9] = 6;
    const ip_address &s = from.address, &d = to.address;
    p[12] = s.byte1;
    p[13] = s.byte2;
    p[14] = s.byte3;
    p[15] = s.byte4;
    p[16] = d.byte1;
    p[17] = d.byte2;
    p[18] = d.byte3;
    p[19] = d.byte4;
    put16(p, 20, from.port);
    put16(p, 22, to.port);
    // TCP data offset in 32-bit words (5 words is 20 bytes), so the payload starts at byte 40.
    p[32] = 5 << 4;
    p[33] = 0x18;
    std::copy(payload.begin(), payload.end(), p.begin() + 40);
    return p;
}

Bytes frame(const Endpoint &from, const Endpoint &to, const std::string &payload, LinkType link)
{
    const Bytes ip = ipPacket(from, to, payload);
    Bytes f;
    switch (link) {
    case LinkType::Ethernet:
        // The two MAC addresses are filler; the 0x0800 EtherType at bytes 12 and 13 marks IPv4. An
        // Ethernet frame of a 3-byte payload is 57 bytes.
        f.assign(14, 0x11);
        f[12] = 0x08;
        f[13] = 0x00;
        break;
    case LinkType::LinuxCooked:
        f.assign(16, 0);
        f[14] = 0x08;
        f[15] = 0x00;
        break;
    case LinkType::LinuxCooked2:
        f.assign(20, 0);
        f[0] = 0x08;
        f[1] = 0x00;
        break;
    case LinkType::RawIp:
        break;
    }
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}

} // namespace frames
