# Tracing from the window: the texts it makes, and the window driven under
# a display against real traces in a namespace test bed.
pf_add_test(workflow_texts_test
  SOURCES csv_export_test.cpp node_text_test.cpp location_cell_test.cpp
  LIBS pf_pure
  LABELS pure)
