// the newer helper installer stand-in
