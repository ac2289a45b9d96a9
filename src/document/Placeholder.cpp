// replaced by the RTF reader and writer
