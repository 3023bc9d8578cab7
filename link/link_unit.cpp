// Keeps the library non-empty while its folder fills.
namespace { [[maybe_unused]] int link_unit_anchor = 0; }
