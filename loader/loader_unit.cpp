// Keeps the library non-empty while its folder fills.
namespace { [[maybe_unused]] int loader_unit_anchor = 0; }
