"""Stand-ins for the world around the controller, and the rig that runs it among them. See README.md."""
