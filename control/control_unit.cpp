// Keeps the library non-empty while its folder fills.
namespace { [[maybe_unused]] int control_unit_anchor = 0; }
