// Assembles the Linux backends of the host services.
