# VANTIRO Riva Rare: menu entry and the hand-over to the renderer.
require 'sketchup.rb'
require_relative 'renderer_link'

module VantiroStudio
  module RivaRare
    unless file_loaded?(__FILE__)
      menu = UI.menu('Extensions').add_submenu('VANTIRO')
      menu.add_item('Render in VANTIRO') { RendererLink.send_active_model }
      menu.add_item('About Riva Rare') do
        UI.messagebox("VANTIRO Riva Rare 1.0.0\nLive link to the VANTIRO renderer.")
      end
      file_loaded(__FILE__)
    end
  end
end
