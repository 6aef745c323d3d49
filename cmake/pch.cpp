// The file the precompiled headers of cmake/Quillon.cmake (quillon_use_pch) are made with.
