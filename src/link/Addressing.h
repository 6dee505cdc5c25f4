#pragma once
// IPv4 addresses in their two forms (the integer form with the first octet in the top byte, and
// dotted text), the suite's instrument types, and who receives a send to a type.
// Pure functions; any thread.
#include <cstdint>
#include <string>
#include <vector>

// Instrument types that the link and the sound module name.
inline constexpr int32_t INSTR_SERVER = 1;

// One recipient of a send: the address in text form and the listed port (not yet cut to 16 bits).
struct TIP_PORT {
  std::string IP;
  int32_t port = 0;
  bool operator==(const TIP_PORT&) const = default;
};
using aTIP_PORT = std::vector<TIP_PORT>;

// The four octets of ip, from the top byte down, in decimal joined by ".".
std::string IPToStr(int32_t ip);

// a.b.c.d in integer form; each argument counts modulo 256.
int32_t IPFromOctets(int32_t a, int32_t b, int32_t c, int32_t d);

// The integer form of a dotted address; 0 when text is not four integers joined by "." (blanks
// and control characters end an item too, an item in double quotes is taken whole). Each number
// counts modulo 256. Never throws.
int32_t StrToIP(const std::string& text);

// Whether a program of type A receives a send addressed to type T: A is T, or T is the group 25
// (with 4, 5, 8, 9, 11, 12, 26) or 16 (with 27 to 33) and A is one of its members.
bool InstrInGroup(int32_t T, int32_t A);

// The UDP port a sender uses for a listed port: its low 16 bits.
uint16_t UdpPort(int32_t port);
