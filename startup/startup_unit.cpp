// Keeps the library non-empty while its folder fills.
namespace { [[maybe_unused]] int startup_unit_anchor = 0; }
