// the older helper installer stand-in
