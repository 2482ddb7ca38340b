# VANTIRO Riva Rare: live link from SketchUp to the VANTIRO renderer.
# Loader file: registers the extension; SketchUp loads the rest from the
# "vantiro_live" folder when the user enables it.
require 'sketchup.rb'
require 'extensions.rb'

module VantiroStudio
  module RivaRare
    PLUGIN_ID = 'vantiro_live'.freeze
    PLUGIN_DIR = File.join(File.dirname(__FILE__), PLUGIN_ID).freeze

    unless file_loaded?(__FILE__)
      extension = SketchupExtension.new('VANTIRO Riva Rare', File.join(PLUGIN_DIR, 'main'))
      extension.description = 'Send the model to the VANTIRO real-time renderer.'
      extension.version = '1.0.0'
      extension.creator = 'VANTIRO Studio'
      extension.copyright = '2026, VANTIRO Studio'
      Sketchup.register_extension(extension, true)
      file_loaded(__FILE__)
    end
  end
end
