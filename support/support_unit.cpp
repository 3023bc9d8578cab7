// Keeps the library non-empty while its folder fills.
namespace { [[maybe_unused]] int support_unit_anchor = 0; }
