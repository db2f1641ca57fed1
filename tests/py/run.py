#!/usr/bin/env python3
"""Placeholder runner until the interpreter exists."""
