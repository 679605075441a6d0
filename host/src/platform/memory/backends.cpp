// Assembles the in-memory backends used by tests and the test host.
