// Placeholder until the subsystem has its first source file.
