"""Thumbnails of a whole collection on a Dask cluster (placeholder, filled below)."""
