"""Screening, shape queries, prepared databases and analyses."""

__all__ = []
