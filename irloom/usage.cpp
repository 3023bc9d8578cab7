namespace { [[maybe_unused]] int irloom_anchor = 0; }
