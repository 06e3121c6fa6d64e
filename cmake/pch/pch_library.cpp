// The translation unit that owns the libraries' compiled header (sayvo_pch_library).
